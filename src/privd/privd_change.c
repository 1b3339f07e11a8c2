#define _GNU_SOURCE
#include "privd_change.h"

#include "privd_budget.h"
#include "privd_kernel.h"
#include "privd_limits.h"
#include "privd_reply.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/timex.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

/* Reads the allowance; a fault counts it as spent (privd_budget.h). Returns
 * the state folder's fd, or -errno when there is none to write to. */
static int budget_read(struct budget *b, const struct budget_clock *now)
{
    char why[128];
    int dirfd = budget_open_folder();
    if (dirfd < 0) {
        syslog(LOG_ERR, "no state folder for the allowance of unattended change (%s): counted as spent",
               strerror(-dirfd));
        budget_spend_all(b, now);
        return dirfd;
    }
    switch (budget_load(dirfd, now, b, why, sizeof why)) {
    case BUDGET_OK:
        break;
    case BUDGET_CORRUPT:
        syslog(LOG_ERR, "the allowance file %s is not as written (%s): counted as spent for 24 h",
               BUDGET_FILE, why);
        if (budget_save(dirfd, b) != 0)
            syslog(LOG_ERR, "could not write the allowance file again");
        break;
    case BUDGET_FAILED:
        syslog(LOG_ERR, "the allowance file %s cannot be read (%s): counted as spent", BUDGET_FILE, why);
        close(dirfd);
        return -EIO;
    }
    return dirfd;
}

/* The window of unattended change, for the log. */
static const char *window_text(struct bw_window w, char *buf, size_t size)
{
    snprintf(buf, size,
             "%.1f s of %lld s from where the clock stood, %.1f s of %lld s moved, %.1f s returned",
             (double)bw_magnitude(w.net_usec) / 1e6, (long long)(BW_DISPLACEMENT_LIMIT_USEC / USEC_PER_SEC),
             (double)w.moved_usec / 1e6, (long long)(BW_MOVEMENT_LIMIT_USEC / USEC_PER_SEC),
             (double)w.returned_usec / 1e6);
    return buf;
}

/* The window of unattended change in the last 24 h, read now, for the log. */
const char *budget_status(char *buf, size_t size)
{
    static struct budget b; /* large: not on the stack */
    struct budget_clock now;
    if (budget_clock_now(&now) != 0) {
        snprintf(buf, size, "unknown (no boot id)");
        return buf;
    }
    int dirfd = budget_read(&b, &now);
    if (dirfd >= 0)
        close(dirfd);
    return window_text(budget_window(&b, &now), buf, size);
}

/* The instant the caller meant, as of monotonic time `mono`: polkit may have
 * taken many seconds (a password prompt), and the caller's instant has moved
 * on with the time that passed since the call came. */
int64_t target_at(const struct request *req, uint64_t mono)
{
    return req->value + (int64_t)(mono - req->arrived);
}

static int refuse_rate(struct request *req, enum rate rate)
{
    char text[160];
    snprintf(text, sizeof text, "At most %d clock changes a minute per user and %d for the machine%s",
             BW_CHANGES_PER_MINUTE_PER_USER, BW_CHANGES_PER_MINUTE_MACHINE,
             rate == RATE_UID_FULL ? ": this user's are used up" : ": the machine's are used up");
    return refuse(req, "RateLimited", text);
}

/* A change the rule book does not make without set-time-large. */
static int refuse_rule(struct request *req, enum bw_reason reason, struct bw_window w)
{
    char text[320];
    bw_refusal_text(reason, &w, "without the polkit action " ACTION_SET_TIME_LARGE, text, sizeof text);
    text[0] = (char)toupper((unsigned char)text[0]); /* a sentence of its own here */
    const char *name = reason == BW_IMPLAUSIBLE                ? "Implausible"
        : reason == BW_LARGE_STEP || reason == BW_BEYOND_REACH ? "StepTooLarge"
                                                               : "BudgetSpent";
    return refuse(req, name, text);
}

/* What the kernel still has to slew of an earlier slew; 0 when it cannot
 * tell, so that a new slew is then charged whole. */
static int64_t slew_left(void)
{
    struct timex tx = {.modes = ADJ_OFFSET_SS_READ};
    return adjtimex(&tx) < 0 ? 0 : (int64_t)tx.offset;
}

/* Once a change is made: the kernel learns how far the clock may be off,
 * when the caller measured it. `told` gets what it was told. */
static void tell_kernel(const struct request *req, char *told, size_t size)
{
    int r = kernel_tell_bound(req->bound, req->kind == SLEW_TIME ? req->value : 0, told, size);
    if (r < 0)
        syslog(LOG_ERR, "could not tell the kernel the clock's error: %s", strerror(-r));
    else if (told[0] != '\0')
        syslog(LOG_NOTICE, "told the kernel the clock is %s", told);
}

/* The change itself, once every rule allowed it. `target` is the step's
 * instant at monotonic time `decided`. */
static int make_change(struct request *req, int64_t target, uint64_t decided, const char *budget_text,
                       char *told, size_t told_size)
{
    char from[48], to[48], server[SERVER_TEXT_MAX + 16] = "";
    if (req->server[0] != '\0')
        snprintf(server, sizeof server, "; server %s", req->server);
    int64_t waited = (int64_t)(monotonic_usec() - req->arrived);
    if (req->kind == SLEW_TIME) {
        struct timex tx = {.modes = ADJ_OFFSET_SINGLESHOT, .offset = (long)req->value};
        if (adjtimex(&tx) < 0) {
            int e = errno;
            syslog(LOG_ERR, "uid %u (pid %d) could not slew the clock by %+.6f s: %s", (unsigned)req->uid,
                   (int)req->pid, (double)req->value / 1e6, strerror(e));
            return -e;
        }
        limits_note_change(req->uid, monotonic_usec());
        syslog(LOG_NOTICE,
               "uid %u (pid %d) slewed the clock by %+.6f s (asked %.3f s earlier)%s; "
               "unattended change in the last 24 h: %s",
               (unsigned)req->uid, (int)req->pid, (double)req->value / 1e6, (double)waited / 1e6, server,
               budget_text);
        tell_kernel(req, told, told_size);
        return 0;
    }
    /* Moved on by the little the allowance's file took to write. */
    uint64_t mono = monotonic_usec();
    int64_t at = target + (int64_t)(mono - decided);
    int64_t old = realtime_usec();
    struct timespec ts = {(time_t)(at / USEC_PER_SEC), (long)(at % USEC_PER_SEC) * 1000};
    format_instant(old, from, sizeof from);
    format_instant(at, to, sizeof to);
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        int e = errno;
        syslog(LOG_ERR, "uid %u (pid %d) could not step the clock from %s to %s: %s", (unsigned)req->uid,
               (int)req->pid, from, to, strerror(e));
        return -e;
    }
    limits_note_change(req->uid, mono);
    syslog(LOG_NOTICE,
           "uid %u (pid %d) stepped the clock from %s to %s (%+.6f s; asked %.3f s earlier)%s; "
           "unattended change in the last 24 h: %s",
           (unsigned)req->uid, (int)req->pid, from, to, (double)(at - old) / 1e6, (double)waited / 1e6,
           server, budget_text);
    /* After the step: a step makes the kernel count the clock unsynchronised. */
    tell_kernel(req, told, told_size);
    return 0;
}

static struct change_outcome answered(int result)
{
    struct change_outcome o = {1, result, BW_WITHIN_ALLOWANCE, 0, 0};
    return o;
}

/* Decides a change polkit allowed under set-time (and, when consent was
 * asked for, under set-time-large too), by the rate limits and the rule
 * book. */
struct change_outcome decide_change(struct request *req)
{
    static struct budget b; /* large: not on the stack; one decision at a time */
    enum rate rate = limits_rate(req->uid, monotonic_usec());
    if (rate != RATE_OK)
        return answered(refuse_rate(req, rate));

    struct budget_clock now;
    int known = budget_clock_now(&now) == 0;
    if (!known)
        syslog(LOG_ERR, "the boot id cannot be read: the window of unattended change counts as spent");
    int dirfd = budget_read(&b, &now);
    if (!known)
        budget_spend_all(&b, &now);
    struct bw_window window = budget_window(&b, &now);
    uint64_t decided = monotonic_usec();
    int64_t target = req->kind == SET_TIME ? target_at(req, decided) : 0;
    /* A slew replaces what is left of the last one: only what it adds counts. */
    struct bw_change change = {now.realtime_usec,
                               req->kind == SET_TIME ? target - now.realtime_usec
                                                     : bw_slew_added(req->value, slew_left()),
                               req->kind == SLEW_TIME, req->interactive, req->consent_asked};
    struct bw_verdict v = bw_judge(&change, &window);
    if (v.action != BW_MAKE && dirfd >= 0)
        close(dirfd);
    /* Consent only where the caller can be asked: polkit may hold a
     * password given minutes ago, and an unattended call never rides on it. */
    if (v.action == BW_ASK) {
        struct change_outcome ask = {0, 0, v.reason, target, now.realtime_usec};
        return ask;
    }
    if (v.action == BW_REFUSE)
        return answered(refuse_rule(req, v.reason, window));
    if (v.counted) {
        /* Written before the change: a change the file does not hold never
         * happens. */
        budget_add(&b, &now, change.change_usec, &v);
        int r = dirfd >= 0 ? budget_save(dirfd, &b) : dirfd;
        if (r != 0) {
            if (dirfd >= 0)
                close(dirfd);
            syslog(LOG_ERR, "the allowance file cannot be written: %s", strerror(-r));
            return answered(
                reply_error(req->call, "Unavailable", "The clock service cannot record the change"));
        }
    }
    char budget_text[160];
    window_text(budget_window(&b, &now), budget_text, sizeof budget_text);
    if (v.reason == BW_DEAD_BATTERY)
        snprintf(budget_text + strlen(budget_text), sizeof budget_text - strlen(budget_text),
                 " (this change exempt: the clock read before the release date)");
    else if (v.reason == BW_CONSENT)
        snprintf(budget_text + strlen(budget_text), sizeof budget_text - strlen(budget_text),
                 " (this change with consent)");
    char told[128] = "";
    int r = make_change(req, target, decided, budget_text, told, sizeof told);
    if (r < 0 && v.counted && dirfd >= 0) {
        b.count--; /* not made: not spent */
        (void)budget_save(dirfd, &b);
    }
    if (dirfd >= 0)
        close(dirfd);
    if (r < 0)
        return answered(reply_errno(req->call, -r, req->kind == SET_TIME ? "clock_settime" : "adjtimex"));
    return answered(req->told ? sd_bus_reply_method_return(req->call, "s", told)
                              : sd_bus_reply_method_return(req->call, ""));
}

int refuse_without_consent(struct request *req)
{
    static struct budget b; /* large: not on the stack */
    struct budget_clock now;
    struct bw_window w = bw_window_spent();
    if (budget_clock_now(&now) == 0) {
        int dirfd = budget_read(&b, &now);
        if (dirfd >= 0)
            close(dirfd);
        w = budget_window(&b, &now);
    }
    return refuse_rule(req, req->asked_for, w);
}

/* bellwarden-privd: the acts an ordinary desktop user may not do - change the
 * real-time clock and listen on port 13 - as a system D-Bus service that asks
 * polkit, per call, whether the caller may.
 *
 *   org.bellwarden.Privileged1 /org/bellwarden/Privileged1
 *     SetTime(x usec_utc, b interactive)       one clock_settime(CLOCK_REALTIME)
 *     SetTimeFrom(x usec_utc, b interactive, s server)
 *                                              the same, naming the time server
 *                                              the instant came from
 *     SlewTime(x offset_usec)                  adjtimex: the clock runs a little
 *                                              fast or slow until it has moved
 *                                              by the offset
 *     OpenDaytimeListener() -> h               a listening TCP socket on port 13
 *     OpenDaytimeDatagram() -> h               a UDP socket bound to port 13
 *
 * Signs, everywhere in this service and its log: a change forward (to a
 * later time) is positive.
 *
 * Who the caller is comes only from the bus: when a call arrives the service
 * asks the bus daemon for the uid and pid behind the caller's unique name, and
 * polkit is asked about that unique name. Nothing the caller sends names a
 * user. A caller that cannot be identified (it left at once) is refused.
 *
 * The instant asked for is the caller's "now" when the call came. polkit may
 * take a while (a password prompt), so the step is to that instant plus the
 * time that has passed since, on the monotonic clock (target_at).
 *
 * Policy, the same the program applies when it may set the clock itself:
 *   - never an instant before the release date, nor from the ceiling year on
 *     (Implausible);
 *   - a step of more than BW_LARGE_STEP_SECONDS from the current clock needs
 *     org.bellwarden.set-time-large (StepTooLarge), unless the clock reads
 *     before the release date (a dead clock battery);
 *   - changes made without set-time-large add up, over any 24 hours, to at
 *     most BUDGET_USEC for the machine (privd_budget.h); past that a change
 *     needs set-time-large (BudgetSpent). The dead-battery case is exempt;
 *   - a slew of more than MAX_SLEW_USEC either way is no slew (Invalid);
 *   - rate limits per uid and for the machine (privd_limits.h), checked only
 *     once polkit allowed the call, so a refused caller learns nothing from
 *     them (RateLimited);
 *   - at most CALLS_PER_CALLER calls outstanding per caller connection and per
 *     uid, MAX_OUTSTANDING in all (Busy); calls that want no reply are
 *     ignored;
 *   - a failure of the bus or polkit is Unavailable, never NotAuthorized;
 *   - every change goes to syslog with the caller's uid and pid, the old and
 *     new time and the allowance used; refusals too, at most one line per uid
 *     every 10 s.
 *
 * The service runs as root: the bus policy lets only root own the name, and
 * a dedicated user would need an account the install cannot create portably.
 * Root here holds nothing but CAP_SYS_TIME and CAP_NET_BIND_SERVICE (bounding,
 * permitted and effective sets), with no_new_privs, so it can neither regain
 * rights nor pass them on. The only file it writes is the budget in its state
 * folder; its systemd unit makes the rest of the file system read-only around
 * it. It exits after a minute idle; the bus starts it again on the next call. */
#define _GNU_SOURCE
#include "ReleaseFloor.h"
#include "privd_budget.h"
#include "privd_limits.h"
#include "privd_text.h"

#include <errno.h>
#include <linux/capability.h>
#include <signal.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timex.h>
#include <syslog.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#define BUS_NAME "org.bellwarden.Privileged1"
#define OBJECT_PATH "/org/bellwarden/Privileged1"
#define ERROR_PREFIX BUS_NAME ".Error."
/* The standard system-bus address, never DBUS_SYSTEM_BUS_ADDRESS: whoever
 * starts us must not be able to point us at a bus (and a polkit) of their own. */
#define SYSTEM_BUS "unix:path=/run/dbus/system_bus_socket"
#define DBUS_NAME "org.freedesktop.DBus"
#define POLKIT_NAME "org.freedesktop.PolicyKit1"
#define POLKIT_PATH "/org/freedesktop/PolicyKit1/Authority"
#define POLKIT_IFACE "org.freedesktop.PolicyKit1.Authority"
#define ACTION_SET_TIME "org.bellwarden.set-time"
#define ACTION_SET_TIME_LARGE "org.bellwarden.set-time-large"
#define ACTION_SERVE_DAYTIME "org.bellwarden.serve-daytime"
/* polkit translates the prompt templates below in this domain. */
#define GETTEXT_DOMAIN "bellwarden"
#define N_(text) text
#define DAYTIME_PORT 13
#define USEC_PER_SEC INT64_C(1000000)
#define IDLE_USEC (60 * USEC_PER_SEC)
/* An administrator may take a while to type a password. */
#define INTERACTIVE_TIMEOUT_USEC (300 * USEC_PER_SEC)
/* polkit and the bus daemon answer at once unless something is wrong. */
#define QUICK_TIMEOUT_USEC (25 * USEC_PER_SEC)
#define CALLS_PER_CALLER 4
#define MAX_OUTSTANDING 256
/* The program slews corrections under half a second; anything beyond a
 * second is no slew. */
#define MAX_SLEW_USEC USEC_PER_SEC
#define FLOOR_USEC (BW_RELEASE_FLOOR_SECONDS * USEC_PER_SEC)
#define CEILING_USEC (BW_CLOCK_CEILING_SECONDS * USEC_PER_SEC)
#define LARGE_STEP_USEC (BW_LARGE_STEP_SECONDS * USEC_PER_SEC)

enum request_kind { SET_TIME, SLEW_TIME, OPEN_LISTENER, OPEN_DATAGRAM };
/* Why set-time-large was asked for. */
enum large_reason { LARGE_NOT_ASKED, LARGE_STEP, LARGE_BUDGET };

/* One method call between its arrival and its answer. */
struct request {
    struct request *next, *prev;
    sd_bus_message *call;
    enum request_kind kind;
    int64_t value;    /* SET_TIME: the instant, usec UTC; SLEW_TIME: the offset, usec */
    uint64_t arrived; /* CLOCK_MONOTONIC when the call came, usec */
    int interactive;
    int identified; /* uid and pid read from the bus daemon */
    uid_t uid;
    pid_t pid;
    enum large_reason large;
    char server[SERVER_TEXT_MAX + 1]; /* sanitised; empty when none was named */
};

static sd_bus *bus;
static struct request *outstanding; /* every request not yet answered */
static unsigned pending;
static uint64_t last_activity; /* CLOCK_MONOTONIC, usec */
static unsigned long answered_calls, ignored_calls, busy_calls;
static volatile sig_atomic_t stopping; /* SIGTERM: leave as when idle */

static uint64_t monotonic_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * USEC_PER_SEC + (uint64_t)ts.tv_nsec / 1000;
}

static int64_t realtime_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * USEC_PER_SEC + ts.tv_nsec / 1000;
}

static uint64_t magnitude(int64_t v)
{
    return v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
}

/* Keeps `keep` in every capability set and nothing else; no_new_privs. */
static int drop_privileges(uint64_t keep)
{
    for (unsigned cap = 0; cap < 64; cap++) {
        int r = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (r < 0)
            break; /* past the last capability this kernel knows */
        if (r == 1 && !(keep & (UINT64_C(1) << cap)) && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return -1;
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return -1;
    struct __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct d[2];
    if (syscall(SYS_capget, &h, d) != 0)
        return -1;
    for (int i = 0; i < 2; i++) {
        uint32_t k = (uint32_t)(keep >> (32 * i));
        d[i].permitted &= k;
        d[i].effective = d[i].permitted;
        d[i].inheritable = 0;
    }
    if (syscall(SYS_capset, &h, d) != 0)
        return -1;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

static int reply_error(sd_bus_message *call, const char *name, const char *text)
{
    char full[128];
    snprintf(full, sizeof full, ERROR_PREFIX "%s", name);
    return sd_bus_reply_method_errorf(call, full, "%s", text);
}

/* A system error as "System.Error.EADDRINUSE" and its text. */
static int reply_errno(sd_bus_message *call, int error, const char *what)
{
    const char *name = strerrorname_np(error);
    char full[64];
    snprintf(full, sizeof full, "System.Error.%s", name ? name : "EIO");
    return sd_bus_reply_method_errorf(call, full, "%s: %s", what, strerror(error));
}

/* ---- the allowance for unattended change --------------------------------- */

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

/* "12.0 s of 1000 s": the allowance used in the last 24 h, for the log. */
static const char *budget_status(char *buf, size_t size)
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
    snprintf(buf, size, "%.1f s of %lld s", (double)budget_used(&b, &now) / 1e6,
             (long long)(BUDGET_USEC / USEC_PER_SEC));
    return buf;
}

/* ---- answers ------------------------------------------------------------- */

static void request_free(struct request *req)
{
    if (req->prev)
        req->prev->next = req->next;
    else
        outstanding = req->next;
    if (req->next)
        req->next->prev = req->prev;
    sd_bus_message_unref(req->call);
    free(req);
    pending--;
    answered_calls++;
}

static void finish(struct request *req, int r)
{
    if (r < 0)
        syslog(LOG_ERR, "could not answer a caller: %s", strerror(-r));
    request_free(req);
}

/* Answers with one of our errors and logs the refusal (rate-limited per uid). */
static int refuse(struct request *req, const char *name, const char *text)
{
    char what[320];
    snprintf(what, sizeof what, "was refused (%s): %s", name, text);
    limits_refused(req->identified ? req->uid : UNKNOWN_UID, req->identified ? req->pid : 0, what,
                   monotonic_usec());
    return reply_error(req->call, name, text);
}

static const char *action_of(enum request_kind kind)
{
    return kind == SET_TIME || kind == SLEW_TIME ? ACTION_SET_TIME : ACTION_SERVE_DAYTIME;
}

/* ---- port 13 ------------------------------------------------------------- */

/* A socket on port 13 on every address: IPv6 with IPv4 mapped in, or IPv4
 * alone where the machine has no IPv6. A stream socket listens. Returns the
 * fd or -errno. */
static int open_port(int type)
{
    int stream = type == SOCK_STREAM, flags = SOCK_CLOEXEC | (stream ? 0 : SOCK_NONBLOCK);
    int fd = socket(AF_INET6, type | flags, 0);
    if (fd >= 0) {
        int off = 0, on = 1;
        struct sockaddr_in6 a6 = {.sin6_family = AF_INET6,
                                  .sin6_port = htons(DAYTIME_PORT),
                                  .sin6_addr = in6addr_any};
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
            (!stream || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
            bind(fd, (struct sockaddr *)&a6, sizeof a6) == 0 && (!stream || listen(fd, SOMAXCONN) == 0))
            return fd;
        int e = errno;
        close(fd);
        if (e != EADDRNOTAVAIL && e != EAFNOSUPPORT)
            return -e;
    } else if (errno != EAFNOSUPPORT) {
        return -errno;
    }
    fd = socket(AF_INET, type | flags, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    struct sockaddr_in a4 = {.sin_family = AF_INET,
                             .sin_port = htons(DAYTIME_PORT),
                             .sin_addr.s_addr = htonl(INADDR_ANY)};
    if ((stream && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        bind(fd, (struct sockaddr *)&a4, sizeof a4) != 0 || (stream && listen(fd, SOMAXCONN) != 0)) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

static int do_open_port(struct request *req)
{
    int stream = req->kind == OPEN_LISTENER;
    const char *what = stream ? "a listener on port" : "a UDP socket on port";
    int fd = open_port(stream ? SOCK_STREAM : SOCK_DGRAM);
    if (fd < 0) {
        syslog(LOG_WARNING, "uid %u (pid %d) asked for %s %d: %s", (unsigned)req->uid, (int)req->pid, what,
               DAYTIME_PORT, strerror(-fd));
        return reply_errno(req->call, -fd, stream ? "TCP port 13" : "UDP port 13");
    }
    syslog(LOG_INFO, "uid %u (pid %d) was given %s %d", (unsigned)req->uid, (int)req->pid, what,
           DAYTIME_PORT);
    int r = sd_bus_reply_method_return(req->call, "h", fd); /* the message holds its own copy */
    close(fd);
    return r;
}

/* ---- polkit -------------------------------------------------------------- */

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error);

/* The details polkit's agent shows, and rules may read, for a clock change
 * to `target` from `now` (a step) or by `value` (a slew). */
static int append_details(sd_bus_message *m, const struct request *req, int64_t target, int64_t now)
{
    if (req->kind != SET_TIME && req->kind != SLEW_TIME)
        return sd_bus_message_append(m, "a{ss}", 0);
    int64_t change = req->kind == SET_TIME ? target - now : req->value;
    int forward = change >= 0;
    char time_text[64], size_text[48];
    format_instant_short(req->kind == SET_TIME ? target : now + change, time_text, sizeof time_text);
    format_size(magnitude(change), size_text, sizeof size_text);
    const char *message;
    if (req->kind == SLEW_TIME)
        message = forward
            ? N_("Authentication is required to move the system clock gradually $(size) forward.")
            : N_("Authentication is required to move the system clock gradually $(size) back.");
    else if (req->server[0] != '\0')
        message = forward
            ? N_("Authentication is required to set the system clock $(size) forward, to $(time), "
                 "as the time server $(server) reports.")
            : N_("Authentication is required to set the system clock $(size) back, to $(time), "
                 "as the time server $(server) reports.");
    else
        message = forward
            ? N_("Authentication is required to set the system clock $(size) forward, to $(time).")
            : N_("Authentication is required to set the system clock $(size) back, to $(time).");
    int with_server = req->server[0] != '\0';
    return sd_bus_message_append(m, "a{ss}", 5 + with_server, "polkit.message", message,
                                 "polkit.gettext_domain", GETTEXT_DOMAIN, "time", time_text, "size",
                                 size_text, "direction", forward ? "forward" : "back",
                                 with_server ? "server" : NULL, req->server);
}

/* Asks polkit whether the caller of `req` may do `action`; the answer goes to
 * on_polkit_reply. The subject is the caller's unique bus name, so polkit
 * looks the caller up itself. */
static int check_authorization(struct request *req, const char *action, int64_t target, int64_t now)
{
    sd_bus_message *m = NULL;
    int r = sd_bus_message_new_method_call(bus, &m, POLKIT_NAME, POLKIT_PATH, POLKIT_IFACE,
                                           "CheckAuthorization");
    if (r >= 0)
        r = sd_bus_message_append(m, "(sa{sv})s", "system-bus-name", 1, "name", "s",
                                  sd_bus_message_get_sender(req->call), action);
    if (r >= 0)
        r = append_details(m, req, target, now);
    if (r >= 0)
        r = sd_bus_message_append(m, "us", (uint32_t)(req->interactive ? 1 : 0) /* AllowUserInteraction */,
                                  "");
    if (r >= 0)
        r = sd_bus_call_async(bus, NULL, m, on_polkit_reply, req,
                              req->interactive ? INTERACTIVE_TIMEOUT_USEC : QUICK_TIMEOUT_USEC);
    sd_bus_message_unref(m);
    return r;
}

/* ---- changing the clock -------------------------------------------------- */

/* The instant the caller meant, as of monotonic time `mono`: polkit may have
 * taken many seconds (a password prompt), and the caller's instant has moved
 * on with the time that passed since the call came. */
static int64_t target_at(const struct request *req, uint64_t mono)
{
    return req->value + (int64_t)(mono - req->arrived);
}

static int refuse_rate(struct request *req, enum rate rate)
{
    char text[160];
    snprintf(text, sizeof text, "At most %d clock changes a minute per user and %d for the machine%s",
             CHANGES_PER_MINUTE_PER_UID, CHANGES_PER_MINUTE_MACHINE,
             rate == RATE_UID_FULL ? ": this user's are used up" : ": the machine's are used up");
    return refuse(req, "RateLimited", text);
}

static int refuse_large(struct request *req, const struct budget *b, const struct budget_clock *now)
{
    char text[256];
    if (req->large == LARGE_STEP) {
        snprintf(text, sizeof text,
                 "A step of more than %lld s needs the polkit action " ACTION_SET_TIME_LARGE,
                 (long long)BW_LARGE_STEP_SECONDS);
        return refuse(req, "StepTooLarge", text);
    }
    snprintf(text, sizeof text,
             "Clock changes without the polkit action " ACTION_SET_TIME_LARGE
             " may add up to %lld s in 24 h; %.1f s are used",
             (long long)(BUDGET_USEC / USEC_PER_SEC), (double)budget_used(b, now) / 1e6);
    return refuse(req, "BudgetSpent", text);
}

/* The change itself, once every rule allowed it. `target` is the step's
 * instant at monotonic time `decided`. */
static int make_change(struct request *req, int64_t target, uint64_t decided, const char *budget_text)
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
    return 0;
}

/* Decides a change polkit allowed under set-time (and, when req->large says
 * so, under set-time-large too): the rate limits, the size, the allowance.
 * Sets *asking when polkit is asked again (the request stays), else returns
 * the reply's result. */
static int ask_large(struct request *req, enum large_reason why, int64_t target, int64_t now, int *asking)
{
    req->large = why;
    if (check_authorization(req, ACTION_SET_TIME_LARGE, target, now) < 0)
        return refuse(req, "Unavailable", "polkit could not be asked");
    *asking = 1;
    return 0;
}

static int decide_change(struct request *req, int *asking)
{
    static struct budget b; /* large: not on the stack; one decision at a time */
    enum rate rate = limits_rate(req->uid, monotonic_usec());
    if (rate != RATE_OK)
        return refuse_rate(req, rate);

    struct budget_clock now;
    if (budget_clock_now(&now) != 0) {
        syslog(LOG_ERR, "the boot id cannot be read: the allowance of unattended change counts as spent");
        memset(now.boot_id, 0, sizeof now.boot_id);
    }
    uint64_t decided = monotonic_usec();
    int64_t target = req->kind == SET_TIME ? target_at(req, decided) : 0;
    uint64_t size = req->kind == SET_TIME ? magnitude(target - now.realtime_usec) : magnitude(req->value);
    int dead_battery = now.realtime_usec < FLOOR_USEC;

    if (req->kind == SET_TIME && !dead_battery && size > (uint64_t)LARGE_STEP_USEC &&
        req->large == LARGE_NOT_ASKED)
        return ask_large(req, LARGE_STEP, target, now.realtime_usec, asking);

    /* Counted: what is changed without an administrator's consent. */
    int counted = !dead_battery && req->large == LARGE_NOT_ASKED;
    int dirfd = -1;
    char budget_text[64] = "exempt (the clock read before the release date)";
    if (!dead_battery) {
        dirfd = budget_read(&b, &now);
        if (now.boot_id[0] == '\0')
            budget_spend_all(&b, &now);
    }
    if (counted && budget_used(&b, &now) + size > (uint64_t)BUDGET_USEC) {
        if (dirfd >= 0)
            close(dirfd);
        return ask_large(req, LARGE_BUDGET, target, now.realtime_usec, asking);
    }
    if (counted) {
        /* Written before the change: a change the file does not hold never
         * happens. */
        budget_add(&b, &now, size);
        int r = dirfd >= 0 ? budget_save(dirfd, &b) : dirfd;
        if (r != 0) {
            if (dirfd >= 0)
                close(dirfd);
            syslog(LOG_ERR, "the allowance file cannot be written: %s", strerror(-r));
            return reply_error(req->call, "Unavailable", "The clock service cannot record the change");
        }
    }
    if (!dead_battery)
        snprintf(budget_text, sizeof budget_text, "%.1f s of %lld s%s", (double)budget_used(&b, &now) / 1e6,
                 (long long)(BUDGET_USEC / USEC_PER_SEC), counted ? "" : " (this change with consent)");
    int r = make_change(req, target, decided, budget_text);
    if (r < 0 && counted && dirfd >= 0) {
        b.count--; /* not made: not spent */
        (void)budget_save(dirfd, &b);
    }
    if (dirfd >= 0)
        close(dirfd);
    if (r < 0)
        return reply_errno(req->call, -r, req->kind == SET_TIME ? "clock_settime" : "adjtimex");
    return sd_bus_reply_method_return(req->call, "");
}

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    struct request *req = userdata;
    last_activity = monotonic_usec();
    int authorized = 0, challenge = 0, r;
    const sd_bus_error *e = sd_bus_message_get_error(reply);
    if (e == NULL &&
        (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
         sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0)) {
        syslog(LOG_ERR, "polkit's answer has an unexpected form");
        r = refuse(req, "Unavailable", "polkit gave an answer that cannot be read");
    } else if (e != NULL) {
        char text[256];
        snprintf(text, sizeof text, "polkit could not be asked: %s", e->message ? e->message : e->name);
        r = refuse(req, "Unavailable", text);
    } else if (!authorized && req->large != LARGE_NOT_ASKED) {
        static struct budget b;
        struct budget_clock now;
        if (budget_clock_now(&now) != 0 || req->large == LARGE_STEP)
            b.count = 0;
        else {
            int dirfd = budget_read(&b, &now);
            if (dirfd >= 0)
                close(dirfd);
        }
        r = refuse_large(req, &b, &now);
    } else if (!authorized) {
        char text[128];
        snprintf(text, sizeof text, "The polkit action %s is not granted to this caller",
                 action_of(req->kind));
        r = refuse(req, "NotAuthorized", text);
    } else if (req->kind == OPEN_LISTENER || req->kind == OPEN_DATAGRAM) {
        r = do_open_port(req);
    } else {
        int asking = 0;
        r = decide_change(req, &asking);
        if (asking)
            return 1; /* the request waits for polkit again */
    }
    finish(req, r);
    return 1;
}

/* ---- arrival: who is calling --------------------------------------------- */

static unsigned count_outstanding(const char *sender, const uid_t *uid)
{
    unsigned n = 0;
    for (const struct request *r = outstanding; r != NULL; r = r->next) {
        if (sender != NULL && strcmp(sd_bus_message_get_sender(r->call), sender) == 0)
            n++;
        else if (uid != NULL && r->identified && r->uid == *uid)
            n++;
    }
    return n;
}

static int refuse_busy(struct request *req)
{
    char text[128];
    busy_calls++;
    snprintf(text, sizeof text, "At most %d calls of one caller at a time, and %d in all", CALLS_PER_CALLER,
             MAX_OUTSTANDING);
    return refuse(req, "Busy", text);
}

/* The bus daemon's answer about the caller's connection: its uid and pid. */
static int on_credentials(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    struct request *req = userdata;
    const sd_bus_error *e = sd_bus_message_get_error(reply);
    int r, have_uid = 0;
    if (e != NULL) {
        if (sd_bus_error_has_name(e, "org.freedesktop.DBus.Error.NameHasNoOwner"))
            r = refuse(req, "NotAuthorized", "The caller left before it could be identified");
        else
            r = refuse(req, "Unavailable", "The bus daemon did not say who is calling");
        finish(req, r);
        return 1;
    }
    r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r > 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char *key;
        uint32_t v;
        r = sd_bus_message_read(reply, "s", &key);
        if (r >= 0 && (strcmp(key, "UnixUserID") == 0 || strcmp(key, "ProcessID") == 0)) {
            r = sd_bus_message_read(reply, "v", "u", &v);
            if (r >= 0 && key[0] == 'U') {
                req->uid = (uid_t)v;
                have_uid = 1;
            } else if (r >= 0) {
                req->pid = (pid_t)v;
            }
        } else if (r >= 0) {
            r = sd_bus_message_skip(reply, "v");
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(reply);
        if (r >= 0)
            r = 1;
    }
    if (r < 0 || !have_uid) {
        finish(req, refuse(req, "NotAuthorized", "The caller's uid could not be read"));
        return 1;
    }
    req->identified = 1;
    if (count_outstanding(NULL, &req->uid) > CALLS_PER_CALLER) {
        finish(req, refuse_busy(req));
        return 1;
    }
    int64_t now = realtime_usec();
    r = check_authorization(req, action_of(req->kind),
                            req->kind == SET_TIME ? target_at(req, monotonic_usec()) : 0, now);
    if (r < 0)
        finish(req, refuse(req, "Unavailable", "polkit could not be asked"));
    return 1;
}

/* Takes a call in: refuses it at once when its caller has too many waiting,
 * else asks the bus daemon who the caller is. */
static int arrive(sd_bus_message *call, enum request_kind kind, int64_t value, int interactive,
                  const char *server)
{
    const char *sender = sd_bus_message_get_sender(call);
    struct request probe = {.call = call};
    if (sender == NULL)
        return refuse(&probe, "NotAuthorized", "A call without a sender");
    if (pending >= MAX_OUTSTANDING || count_outstanding(sender, NULL) >= CALLS_PER_CALLER)
        return refuse_busy(&probe);
    struct request *req = calloc(1, sizeof *req);
    if (req == NULL)
        return reply_error(call, "Unavailable", "The clock service is out of memory");
    req->call = sd_bus_message_ref(call);
    req->kind = kind;
    req->value = value;
    req->arrived = monotonic_usec();
    req->interactive = interactive;
    if (server != NULL)
        sanitize_server(server, req->server);
    req->next = outstanding;
    if (outstanding)
        outstanding->prev = req;
    outstanding = req;
    pending++;
    int r = sd_bus_call_method_async(bus, NULL, DBUS_NAME, "/org/freedesktop/DBus", DBUS_NAME,
                                     "GetConnectionCredentials", on_credentials, req, "s", sender);
    if (r < 0)
        finish(req, refuse(req, "Unavailable", "The bus daemon cannot be asked who is calling"));
    return 1;
}

/* Calls that want no reply are dropped unread: nothing is kept, logged or
 * asked for them, so a flood of them costs the service nothing. */
static int wants_reply(sd_bus_message *call)
{
    if (sd_bus_message_get_expect_reply(call) > 0) {
        last_activity = monotonic_usec();
        return 1;
    }
    ignored_calls++;
    return 0;
}

static int refuse_instant(sd_bus_message *call, int64_t usec)
{
    char text[160], edge[48];
    if (usec < FLOOR_USEC)
        snprintf(text, sizeof text, "The instant lies before this program's release date " BW_RELEASE_DATE);
    else
        snprintf(text, sizeof text, "The instant lies at or after %s",
                 format_instant_short(CEILING_USEC, edge, sizeof edge));
    return reply_error(call, "Implausible", text);
}

static int set_time(sd_bus_message *call, int with_server)
{
    int64_t usec;
    int interactive;
    const char *server = NULL;
    if (!wants_reply(call))
        return 1;
    int r = with_server ? sd_bus_message_read(call, "xbs", &usec, &interactive, &server)
                        : sd_bus_message_read(call, "xb", &usec, &interactive);
    if (r < 0)
        return r;
    /* The cheap refusals come first: nobody is asked for a password in vain. */
    if (usec < FLOOR_USEC || usec >= CEILING_USEC)
        return refuse_instant(call, usec);
    if (server != NULL && strlen(server) > SERVER_ARG_MAX)
        return reply_error(call, "Invalid", "That is no server name");
    return arrive(call, SET_TIME, usec, interactive, server);
}

static int method_set_time(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    return set_time(call, 0);
}

static int method_set_time_from(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    return set_time(call, 1);
}

static int method_slew_time(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    int64_t offset;
    if (!wants_reply(call))
        return 1;
    int r = sd_bus_message_read(call, "x", &offset);
    if (r < 0)
        return r;
    if (offset > MAX_SLEW_USEC || offset < -MAX_SLEW_USEC) {
        char text[96];
        snprintf(text, sizeof text, "A slew is at most %.1f s either way; a larger correction is a step",
                 (double)MAX_SLEW_USEC / 1e6);
        return reply_error(call, "Invalid", text);
    }
    return arrive(call, SLEW_TIME, offset, 0, NULL);
}

static int method_open_listener(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    return wants_reply(call) ? arrive(call, OPEN_LISTENER, 0, 0, NULL) : 1;
}

static int method_open_datagram(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    return wants_reply(call) ? arrive(call, OPEN_DATAGRAM, 0, 0, NULL) : 1;
}

static const sd_bus_vtable privileged_vtable[] = {
    SD_BUS_VTABLE_START(0),
    /* Open to every caller on the bus: polkit decides, per call. */
    SD_BUS_METHOD_WITH_NAMES("SetTime", "xb", SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive), "", ,
                             method_set_time, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SetTimeFrom", "xbs",
                             SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive) SD_BUS_PARAM(server), "", ,
                             method_set_time_from, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SlewTime", "x", SD_BUS_PARAM(offset_usec), "", , method_slew_time,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenDaytimeListener", "", , "h", SD_BUS_PARAM(listener), method_open_listener,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenDaytimeDatagram", "", , "h", SD_BUS_PARAM(socket), method_open_datagram,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

static int fail(const char *what, int r)
{
    syslog(LOG_ERR, "%s: %s", what, strerror(r < 0 ? -r : r));
    return EXIT_FAILURE;
}

/* Runs the bus until `done` says so; -errno on a bus failure. */
static int run_loop(int (*done)(void))
{
    for (;;) {
        int r = sd_bus_process(bus, NULL);
        if (r < 0)
            return r;
        if (r > 0)
            continue;
        if (done())
            return 0;
        uint64_t now = monotonic_usec(), wait = UINT64_MAX;
        if (pending == 0)
            wait = last_activity + IDLE_USEC > now ? last_activity + IDLE_USEC - now : 0;
        r = sd_bus_wait(bus, wait);
        if (r < 0 && r != -EINTR)
            return r;
    }
}

static int idle_long_enough(void)
{
    return stopping || (pending == 0 && monotonic_usec() - last_activity >= IDLE_USEC);
}

static void on_sigterm(int sig)
{
    (void)sig;
    stopping = 1;
}

static int nothing_pending(void)
{
    return pending == 0;
}

int main(int argc, char **argv)
{
    (void)argv;
    openlog("bellwarden-privd", LOG_PID, LOG_DAEMON);
    if (argc != 1) {
        fprintf(stderr, "bellwarden-privd takes no arguments; the system bus starts it.\n");
        return EXIT_FAILURE;
    }
    if (drop_privileges(UINT64_C(1) << CAP_SYS_TIME | UINT64_C(1) << CAP_NET_BIND_SERVICE) != 0)
        return fail("dropping privileges", errno);
    /* Stopped (systemd stops with SIGTERM): leave as when idle, answering
     * what is waiting and logging the status. No SA_RESTART, so the wait for
     * the bus ends at once. */
    struct sigaction term = {.sa_handler = on_sigterm};
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, NULL);

    int r = sd_bus_new(&bus);
    if (r >= 0)
        r = sd_bus_set_address(bus, SYSTEM_BUS);
    if (r >= 0)
        r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0)
        r = sd_bus_set_trusted(bus, 0);
    if (r >= 0)
        r = sd_bus_start(bus);
    if (r < 0)
        return fail("connecting to the system bus", r);
    r = sd_bus_add_object_vtable(bus, NULL, OBJECT_PATH, BUS_NAME, privileged_vtable, NULL);
    if (r >= 0)
        r = sd_bus_request_name(bus, BUS_NAME, 0);
    if (r < 0)
        return fail("taking the name " BUS_NAME, r);

    char status[64];
    syslog(LOG_INFO,
           "started; unattended clock change in the last 24 h: %s; limits: %d changes a minute per user, "
           "%d for "
           "the machine, %d calls at a time per caller",
           budget_status(status, sizeof status), CHANGES_PER_MINUTE_PER_UID, CHANGES_PER_MINUTE_MACHINE,
           CALLS_PER_CALLER);
    last_activity = monotonic_usec();
    r = run_loop(idle_long_enough);
    if (r < 0)
        return fail("on the system bus", r);
    /* Idle: give the name back, so the next call starts a new copy, then
     * answer whatever reached us before the bus saw the name go. */
    r = sd_bus_release_name(bus, BUS_NAME);
    if (r >= 0)
        r = run_loop(nothing_pending);
    limits_flush();
    syslog(
        LOG_INFO,
        "idle, exiting; %lu calls answered, %lu without a reply ignored, %lu busy, %lu refused; unattended "
        "clock change in the last 24 h: %s",
        answered_calls, ignored_calls, busy_calls, limits_refusals(), budget_status(status, sizeof status));
    sd_bus_flush_close_unref(bus);
    return r < 0 ? fail("leaving the system bus", r) : EXIT_SUCCESS;
}

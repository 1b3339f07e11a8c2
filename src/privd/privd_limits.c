#define _GNU_SOURCE
#include "privd_limits.h"

#include <stdio.h>
#include <string.h>
#include <syslog.h>

/* Callers remembered at once. With BW_CHANGES_PER_MINUTE_MACHINE a minute,
 * no more uids than that can have a change in the last minute: a slot with
 * a live rate count is never given away, and there are always others. All
 * callers never identified share one slot: one line about them at most
 * every REFUSAL_LOG_INTERVAL_USEC, however many connections they open. */
#define SLOTS 64
/* A unique bus name (":1.42") is far shorter; a longer one is cut. */
#define SENDER_MAX 64

struct caller {
    int used;
    int identified;
    uid_t uid;
    char sender[SENDER_MAX];                          /* when not identified */
    uint64_t changes[BW_CHANGES_PER_MINUTE_PER_USER]; /* 0 = none */
    unsigned next_change;
    uint64_t logged;        /* when the last line about this caller went out */
    unsigned long unlogged; /* lines since, not yet logged */
    uint64_t last_use;
};

static struct caller callers[SLOTS];
static uint64_t machine_changes[BW_CHANGES_PER_MINUTE_MACHINE];
static unsigned next_machine_change;
static unsigned long refusals;

_Static_assert(SLOTS > BW_CHANGES_PER_MINUTE_MACHINE + 1,
               "a slot without a live rate count is always left");

/* "uid 1000", or "callers never identified (the last :1.42)". */
static const char *name_of(const struct caller *c, char *buf, size_t size)
{
    if (c->identified)
        snprintf(buf, size, "uid %u", (unsigned)c->uid);
    else
        snprintf(buf, size, "callers never identified (the last %s)", c->sender);
    return buf;
}

static void log_unlogged(struct caller *c)
{
    char name[160];
    if (c->unlogged == 0)
        return;
    syslog(LOG_WARNING, "%s: %lu more lines not logged one by one", name_of(c, name, sizeof name),
           c->unlogged);
    c->unlogged = 0;
}

/* A change of this caller's is still inside the rate window. */
static int rate_live(const struct caller *c, uint64_t now)
{
    for (unsigned i = 0; i < BW_CHANGES_PER_MINUTE_PER_USER; i++) {
        if (bw_within_rate_window(c->changes[i], now))
            return 1;
    }
    return 0;
}

static int idle(const struct caller *c, uint64_t now)
{
    if (c->unlogged != 0 || (c->logged != 0 && now - c->logged < REFUSAL_LOG_INTERVAL_USEC))
        return 0;
    return !rate_live(c, now);
}

static int same(const struct caller *c, int identified, uid_t uid)
{
    return c->used && c->identified == identified && (!identified || c->uid == uid);
}

static void name_sender(struct caller *c, const char *sender)
{
    snprintf(c->sender, sizeof c->sender, "%s", sender != NULL ? sender : "(no name)");
}

static struct caller *caller_of(int identified, uid_t uid, const char *sender, uint64_t now)
{
    struct caller *free_slot = NULL, *oldest = NULL;
    for (unsigned i = 0; i < SLOTS; i++) {
        struct caller *c = &callers[i];
        if (same(c, identified, uid)) {
            c->last_use = now;
            if (!identified)
                name_sender(c, sender);
            return c;
        }
        if (!c->used || idle(c, now)) {
            if (free_slot == NULL)
                free_slot = c;
        } else if (!rate_live(c, now) && (oldest == NULL || c->last_use < oldest->last_use)) {
            oldest = c;
        }
    }
    /* There is always one or the other: at most
     * BW_CHANGES_PER_MINUTE_MACHINE slots hold a live rate count. */
    struct caller *c = free_slot != NULL ? free_slot : oldest;
    if (c->used)
        log_unlogged(c);
    memset(c, 0, sizeof *c);
    c->used = 1;
    c->identified = identified;
    c->uid = uid;
    if (!identified)
        name_sender(c, sender);
    c->last_use = now;
    return c;
}

enum rate limits_rate(uid_t uid, uint64_t now)
{
    if (bw_within_rate_window(machine_changes[next_machine_change], now))
        return RATE_MACHINE_FULL;
    const struct caller *c = caller_of(1, uid, NULL, now);
    return bw_within_rate_window(c->changes[c->next_change], now) ? RATE_UID_FULL : RATE_OK;
}

void limits_note_change(uid_t uid, uint64_t now)
{
    machine_changes[next_machine_change] = now;
    next_machine_change = (next_machine_change + 1) % BW_CHANGES_PER_MINUTE_MACHINE;
    struct caller *c = caller_of(1, uid, NULL, now);
    c->changes[c->next_change] = now;
    c->next_change = (c->next_change + 1) % BW_CHANGES_PER_MINUTE_PER_USER;
}

void limits_log(const struct caller_id *who, int priority, const char *what, uint64_t now)
{
    struct caller *c = caller_of(who->identified, who->uid, who->sender, now);
    if (c->logged != 0 && now - c->logged < REFUSAL_LOG_INTERVAL_USEC) {
        c->unlogged++;
        return;
    }
    char name[128];
    if (who->identified)
        snprintf(name, sizeof name, "uid %u (pid %d)", (unsigned)who->uid, (int)who->pid);
    else
        snprintf(name, sizeof name, "%s (%s)", who->left ? "a caller that left" : "a caller not identified",
                 c->sender);
    if (c->unlogged != 0)
        syslog(priority, "%s %s (and %lu more lines about this caller since the last)", name, what,
               c->unlogged);
    else
        syslog(priority, "%s %s", name, what);
    c->unlogged = 0;
    c->logged = now != 0 ? now : 1;
}

void limits_refused(const struct caller_id *who, const char *what, uint64_t now)
{
    refusals++;
    limits_log(who, LOG_WARNING, what, now);
}

void limits_flush(void)
{
    for (unsigned i = 0; i < SLOTS; i++) {
        if (callers[i].used)
            log_unlogged(&callers[i]);
    }
}

unsigned long limits_refusals(void)
{
    return refusals;
}

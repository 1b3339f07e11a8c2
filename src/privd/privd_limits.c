#define _GNU_SOURCE
#include "privd_limits.h"

#include <string.h>
#include <syslog.h>

#define MINUTE_USEC (INT64_C(60) * 1000000)
/* Callers remembered at once. With CHANGES_PER_MINUTE_MACHINE a minute, no
 * more uids than that can have a change in the last minute, so a slot with a
 * live rate count is never given away. */
#define SLOTS 64

struct caller {
    int used;
    uid_t uid;
    uint64_t changes[CHANGES_PER_MINUTE_PER_UID]; /* 0 = none */
    unsigned next_change;
    uint64_t logged;        /* when the last refusal line for this uid went out */
    unsigned long unlogged; /* refusals since, not yet in a line */
    uint64_t last_use;
};

static struct caller callers[SLOTS];
static uint64_t machine_changes[CHANGES_PER_MINUTE_MACHINE];
static unsigned next_machine_change;
static unsigned long refusals;

static int within_minute(uint64_t stamp, uint64_t now)
{
    return stamp != 0 && now - stamp < MINUTE_USEC;
}

static void log_unlogged(struct caller *c)
{
    if (c->unlogged == 0)
        return;
    syslog(LOG_WARNING, "uid %u: %lu more refusals not logged one by one", (unsigned)c->uid, c->unlogged);
    c->unlogged = 0;
}

static int idle(const struct caller *c, uint64_t now)
{
    if (c->unlogged != 0 || (c->logged != 0 && now - c->logged < REFUSAL_LOG_INTERVAL_USEC))
        return 0;
    for (unsigned i = 0; i < CHANGES_PER_MINUTE_PER_UID; i++) {
        if (within_minute(c->changes[i], now))
            return 0;
    }
    return 1;
}

static struct caller *caller_of(uid_t uid, uint64_t now)
{
    struct caller *free_slot = NULL, *oldest = NULL;
    for (unsigned i = 0; i < SLOTS; i++) {
        struct caller *c = &callers[i];
        if (c->used && c->uid == uid) {
            c->last_use = now;
            return c;
        }
        if (!c->used || idle(c, now)) {
            if (free_slot == NULL)
                free_slot = c;
        } else if (oldest == NULL || c->last_use < oldest->last_use) {
            oldest = c;
        }
    }
    struct caller *c = free_slot != NULL ? free_slot : oldest;
    if (c->used)
        log_unlogged(c);
    memset(c, 0, sizeof *c);
    c->used = 1;
    c->uid = uid;
    c->last_use = now;
    return c;
}

enum rate limits_rate(uid_t uid, uint64_t now)
{
    if (within_minute(machine_changes[next_machine_change], now))
        return RATE_MACHINE_FULL;
    const struct caller *c = caller_of(uid, now);
    return within_minute(c->changes[c->next_change], now) ? RATE_UID_FULL : RATE_OK;
}

void limits_note_change(uid_t uid, uint64_t now)
{
    machine_changes[next_machine_change] = now;
    next_machine_change = (next_machine_change + 1) % CHANGES_PER_MINUTE_MACHINE;
    struct caller *c = caller_of(uid, now);
    c->changes[c->next_change] = now;
    c->next_change = (c->next_change + 1) % CHANGES_PER_MINUTE_PER_UID;
}

void limits_refused(uid_t uid, pid_t pid, const char *what, uint64_t now)
{
    refusals++;
    struct caller *c = caller_of(uid, now);
    if (c->logged != 0 && now - c->logged < REFUSAL_LOG_INTERVAL_USEC) {
        c->unlogged++;
        return;
    }
    if (c->unlogged != 0)
        syslog(LOG_WARNING, "uid %u (pid %d) %s (and %lu more refusals of this uid since the last line)",
               (unsigned)uid, (int)pid, what, c->unlogged);
    else
        syslog(LOG_WARNING, "uid %u (pid %d) %s", (unsigned)uid, (int)pid, what);
    c->unlogged = 0;
    c->logged = now != 0 ? now : 1;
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

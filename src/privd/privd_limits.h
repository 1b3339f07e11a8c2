/* How often the clock may change, per caller and for the whole machine (the
 * rule book's rates), and how the lines about a caller reach the log without
 * the caller being able to flood it. Times are CLOCK_MONOTONIC microseconds,
 * passed in. */
#ifndef BW_PRIVD_LIMITS_H
#define BW_PRIVD_LIMITS_H

#include "rules/clock_rules.h"

#include <stdint.h>
#include <sys/types.h>

/* At most one line about a caller in this time; the rest are counted and
 * the count goes into that caller's next line. */
#define REFUSAL_LOG_INTERVAL_USEC (INT64_C(10) * 1000000)

/* Who a line is about: a uid once the bus daemon has named it, else the
 * caller's connection, by its unique bus name; each has a slot of its own. */
struct caller_id {
    int identified;
    uid_t uid;
    pid_t pid;
    int left;           /* gone before the bus daemon could name it */
    const char *sender; /* the unique bus name, e.g. ":1.42" */
};

enum rate { RATE_OK, RATE_UID_FULL, RATE_MACHINE_FULL };

enum rate limits_rate(uid_t uid, uint64_t now);
void limits_note_change(uid_t uid, uint64_t now);

/* Logs "<who> <what>" at `priority`, or counts it when this caller's last
 * line is less than REFUSAL_LOG_INTERVAL_USEC old. A refusal is also counted
 * for the status line. */
void limits_log(const struct caller_id *who, int priority, const char *what, uint64_t now);
void limits_refused(const struct caller_id *who, const char *what, uint64_t now);
/* Logs the counts not yet logged (before the service exits). */
void limits_flush(void);
/* Refusals so far, for the service's status line. */
unsigned long limits_refusals(void);

#endif

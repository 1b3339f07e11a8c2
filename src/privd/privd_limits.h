/* How often the clock may change, per caller and for the whole machine, and
 * how refusals reach the log without a caller being able to flood it. Times
 * are CLOCK_MONOTONIC microseconds, passed in. */
#ifndef BW_PRIVD_LIMITS_H
#define BW_PRIVD_LIMITS_H

#include <stdint.h>
#include <sys/types.h>

/* Clock changes (steps and slews) in any minute, per uid... */
#define CHANGES_PER_MINUTE_PER_UID 6
/* ...and for everybody together: more than one user's worth, so one user's
 * changes never hold another back. */
#define CHANGES_PER_MINUTE_MACHINE 20
/* At most one line about a uid's refusals in this time; the rest are counted
 * and the count goes into that uid's next line. */
#define REFUSAL_LOG_INTERVAL_USEC (INT64_C(10) * 1000000)
/* The uid that stands for a caller whose identity could not be read. */
#define UNKNOWN_UID ((uid_t)-1)

enum rate { RATE_OK, RATE_UID_FULL, RATE_MACHINE_FULL };

enum rate limits_rate(uid_t uid, uint64_t now);
void limits_note_change(uid_t uid, uint64_t now);

/* Logs "uid U (pid P) <what>", or counts it when this uid's last such line
 * is less than REFUSAL_LOG_INTERVAL_USEC old. */
void limits_refused(uid_t uid, pid_t pid, const char *what, uint64_t now);
/* Logs the counts not yet logged (before the service exits). */
void limits_flush(void);
/* Refusals logged and counted so far, for the service's status line. */
unsigned long limits_refusals(void);

#endif

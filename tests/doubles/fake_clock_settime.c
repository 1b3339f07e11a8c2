/* Preloaded into bellwarden-helper by tests: clock_settime(CLOCK_REALTIME)
 * succeeds without touching the clock and appends "sec nsec" to the file
 * named by BW_FAKE_SETTIME_LOG, so a test sees the instant the helper was
 * asked to set. Tests also run the helper in a user namespace, where the
 * kernel would refuse the real call anyway. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int clock_settime(clockid_t clock, const struct timespec *ts)
{
    if (clock != CLOCK_REALTIME) {
        errno = EINVAL;
        return -1;
    }
    const char *log = getenv("BW_FAKE_SETTIME_LOG");
    FILE *f = log ? fopen(log, "a") : NULL;
    if (f == NULL) {
        errno = EIO;
        return -1;
    }
    fprintf(f, "%lld %ld\n", (long long)ts->tv_sec, ts->tv_nsec);
    fclose(f);
    return 0;
}

/* Test-only stand-in for the system clock, preloaded (LD_PRELOAD) into the
 * program under test inside a private namespace. It never touches the real
 * clock: a request to set the time is written down and turned into an offset
 * that this process's later readings of the wall clock include, so the
 * program sees the clock it asked for.
 *
 *   BW_CLOCKSHIM_LOG    file that gets one line per request:
 *                       "set <requested epoch s> <offset s>" for a step,
 *                       "slew <asked s> <offset s>" for a slew (adjtime,
 *                       adjtimex, ntp_adjtime, clock_adjtime with a single-shot
 *                       offset); the offset is this clock less the test's time
 *   BW_CLOCKSHIM_SHIFT  seconds the test's time lies from the real one
 *                       (optional): every process of a test reads the wall
 *                       clock shifted alike, so a test runs on a day of its
 *                       choosing (the release floor moves, the real day not)
 *   BW_CLOCKSHIM_START  epoch seconds the wall clock starts from (optional),
 *                       so a server copy can be pinned to a chosen instant
 *   BW_CLOCKSHIM_SLEW_PPM  the pace a slew is taken up at, in millionths
 *                       (optional; Linux takes 500): without it a slew is
 *                       taken up at once
 *   BW_CLOCKSHIM_PROBE  "<path>:<path>" (optional): at each request, the
 *                       process tries to read the first file and to append
 *                       to the second, and the log gets "probe <read>
 *                       <append>", each 0 or the errno: what a process with
 *                       its rights could do to those files
 *   BW_CLOCKSHIM_KERNEL "synced <maxerror us>" (optional): a read of the
 *                       kernel's clock state says someone keeps it
 *                       synchronised (STA_UNSYNC clear, STA_PLL set, that
 *                       bound); without it the state read says unsynchronised
 *                       (STA_UNSYNC, a 16 s bound), whatever this machine's
 *                       own synchroniser tells the real kernel
 *   BW_CLOCKSHIM_KERNEL_LOG  file that gets one line each time the process
 *                       tells the kernel its clock's error (adjtimex with
 *                       ADJ_STATUS, ADJ_MAXERROR, ADJ_ESTERROR):
 *                       "told <status> <maxerror us> <esterror us>", status
 *                       in hex as given
 *   BW_CLOCKSHIM_PASS   when 1, requests to change the clock go to the kernel
 *                       untouched (which refuses them in a test's namespace),
 *                       while readings stay shifted
 *
 * The monotonic clocks are left alone: timers keep their real pace.
 *
 * A slew is taken up at once unless a pace is given (the kernel would take
 * 2000 s per second of it), so a test reads where it ends; a reading of what
 * is left of one says 0. The log gives the offset a slew ends at. Any
 * other change to the kernel's clock discipline is refused with EPERM and
 * never reaches the kernel.
 *
 * What the process told of the clock's error is kept as the kernel keeps
 * it, and reads of the state return it: maxerror grows by 500 us a second
 * and past 16 s the clock counts unsynchronised again; a step makes it
 * unsynchronised with both bounds at 16 s. Before anything was told or
 * stepped, the state is BW_CLOCKSHIM_KERNEL's (unsynchronised without it).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

static volatile int64_t offset_ns; /* added to every wall-clock reading */
/* The running slew, taken up at slew_rate from slew_start_ns (monotonic). */
static volatile int64_t slew_ns;
static int64_t slew_start_ns;
static double slew_rate;

static int64_t mono_ns(void)
{
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* What of the running slew is taken up by now. */
static int64_t slewed_ns(void)
{
    if (!slew_ns)
        return 0;
    double can = (double)(mono_ns() - slew_start_ns) * slew_rate;
    double left = slew_ns > 0 ? (double)slew_ns : -(double)slew_ns;
    if (can >= left)
        return slew_ns;
    return slew_ns > 0 ? (int64_t)can : -(int64_t)can;
}
static int64_t shift_ns; /* the test's time less the real one */

/* The kernel's view of the clock's error, as this process told it. */
#define PHASE_LIMIT_US 16000000L
static int told_status = STA_UNSYNC;
static long told_maxerror = PHASE_LIMIT_US, told_esterror = PHASE_LIMIT_US;
static int64_t told_at_ns; /* monotonic */
static int told_anything;  /* until then the test's own kernel state holds */
static int pass_to_kernel;

static int64_t real_ns(void)
{
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int is_wall(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
}

__attribute__((constructor)) static void shim_init(void)
{
    const char *shift = getenv("BW_CLOCKSHIM_SHIFT");
    if (shift && *shift)
        shift_ns = (int64_t)strtoll(shift, NULL, 10) * 1000000000;
    offset_ns = shift_ns;
    const char *start = getenv("BW_CLOCKSHIM_START");
    if (start && *start)
        offset_ns = (int64_t)strtoll(start, NULL, 10) * 1000000000 - real_ns();
    const char *ppm = getenv("BW_CLOCKSHIM_SLEW_PPM");
    if (ppm && *ppm)
        slew_rate = strtod(ppm, NULL) / 1e6;
    const char *pass = getenv("BW_CLOCKSHIM_PASS");
    pass_to_kernel = pass && pass[0] == '1' && !pass[1];
}

static void write_down(const char *kind, double asked_s)
{
    const char *log = getenv("BW_CLOCKSHIM_LOG");
    if (!log || !*log)
        return;
    FILE *f = fopen(log, "a");
    if (!f)
        return;
    fprintf(f, "%s %.6f %.6f\n", kind, asked_s, (double)(offset_ns + slew_ns - shift_ns) / 1e9);
    const char *probe = getenv("BW_CLOCKSHIM_PROBE");
    const char *colon = probe ? strchr(probe, ':') : NULL;
    if (colon) {
        char first[4096];
        snprintf(first, sizeof first, "%.*s", (int)(colon - probe), probe);
        int results[2];
        const char *paths[2] = {first, colon + 1};
        for (int i = 0; i < 2; i++) {
            int fd = open(paths[i], i == 0 ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_APPEND | O_CLOEXEC);
            results[i] = fd < 0 ? errno : 0;
            if (fd >= 0)
                close(fd);
        }
        fprintf(f, "probe %d %d\n", results[0], results[1]);
    }
    fclose(f);
}

/* A step: the kernel forgets what it was told. */
static void unsynchronise(void)
{
    told_status |= STA_UNSYNC;
    told_maxerror = told_esterror = PHASE_LIMIT_US;
    told_anything = 1;
}

static void record(int64_t requested_ns)
{
    unsynchronise();
    offset_ns = requested_ns - real_ns();
    slew_ns = 0;
    write_down("set", (double)requested_ns / 1e9);
}

static void record_slew(int64_t by_ns)
{
    if (slew_rate > 0) { /* what is left of the one before is dropped */
        offset_ns += slewed_ns();
        slew_start_ns = mono_ns();
        slew_ns = by_ns;
    } else {
        offset_ns += by_ns;
    }
    write_down("slew", (double)by_ns / 1e9);
}

/* The kernel's answer to a read of its clock state, with nothing changed. */
static int read_state(struct timex *tx)
{
    struct timex r = {.modes = 0};
    int state = (int)syscall(SYS_adjtimex, &r);
    if (state < 0)
        return -1;
    r.offset = 0;
    r.modes = tx->modes;
    if (!told_anything) {
        /* The test's kernel, not this machine's: what it says before this
         * process tells it anything. */
        const char *kernel = getenv("BW_CLOCKSHIM_KERNEL");
        if (kernel && strncmp(kernel, "synced ", 7) == 0) {
            r.status = (r.status & ~STA_UNSYNC) | STA_PLL;
            r.maxerror = strtol(kernel + 7, NULL, 10);
            r.esterror = r.maxerror / 2;
            *tx = r;
            return TIME_OK;
        }
    }
    long grown = told_maxerror + (long)((mono_ns() - told_at_ns) / 2000000); /* 500 us a second */
    if (grown >= PHASE_LIMIT_US || (told_status & STA_UNSYNC)) {
        grown = PHASE_LIMIT_US;
        told_status |= STA_UNSYNC;
    }
    r.status = told_status;
    r.maxerror = grown;
    r.esterror = told_esterror;
    *tx = r;
    return (told_status & STA_UNSYNC) ? TIME_ERROR : TIME_OK;
}

static void tell(const struct timex *tx)
{
    if (tx->modes & ADJ_STATUS)
        told_status = tx->status;
    if (tx->modes & ADJ_MAXERROR)
        told_maxerror = tx->maxerror < 0    ? 0
            : tx->maxerror > PHASE_LIMIT_US ? PHASE_LIMIT_US
                                            : tx->maxerror;
    if (tx->modes & ADJ_ESTERROR)
        told_esterror = tx->esterror < 0    ? 0
            : tx->esterror > PHASE_LIMIT_US ? PHASE_LIMIT_US
                                            : tx->esterror;
    told_at_ns = mono_ns();
    told_anything = 1;
    const char *log = getenv("BW_CLOCKSHIM_KERNEL_LOG");
    FILE *f = log && *log ? fopen(log, "a") : NULL;
    if (!f)
        return;
    fprintf(f, "told 0x%x %ld %ld\n", (unsigned)told_status, told_maxerror, told_esterror);
    fclose(f);
}

static int stand_in_adjtimex(struct timex *tx)
{
    if (pass_to_kernel && tx->modes != 0 && tx->modes != ADJ_OFFSET_SS_READ)
        return (int)syscall(SYS_adjtimex, tx);
    if (tx->modes == 0)
        return read_state(tx);
    if (tx->modes == ADJ_OFFSET_SS_READ)
        return read_state(tx); /* nothing left of a slew: it was taken up at once */
    if (tx->modes == ADJ_OFFSET_SINGLESHOT) {
        long by_usec = tx->offset;
        int state = read_state(tx);
        if (state >= 0) {
            tx->offset = 0; /* what was left of the one before */
            record_slew((int64_t)by_usec * 1000);
        }
        return state;
    }
    if (tx->modes && !(tx->modes & ~(ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR))) {
        tell(tx);
        return read_state(tx);
    }
    if (tx->modes & ADJ_SETOFFSET) {
        if (tx->modes != ADJ_SETOFFSET && tx->modes != (ADJ_SETOFFSET | ADJ_NANO)) {
            errno = EPERM;
            return -1;
        }
        int64_t sub = (tx->modes & ADJ_NANO) ? tx->time.tv_usec : (int64_t)tx->time.tv_usec * 1000;
        unsynchronise();
        offset_ns += slewed_ns() + (int64_t)tx->time.tv_sec * 1000000000 + sub;
        slew_ns = 0;
        write_down("set", (double)(real_ns() + offset_ns) / 1e9);
        return read_state(tx);
    }
    errno = EPERM;
    return -1;
}

int adjtimex(struct timex *tx)
{
    return stand_in_adjtimex(tx);
}

int ntp_adjtime(struct timex *tx)
{
    return stand_in_adjtimex(tx);
}

int clock_adjtime(clockid_t id, struct timex *tx)
{
    if (!is_wall(id)) {
        errno = EINVAL;
        return -1;
    }
    return stand_in_adjtimex(tx);
}

int adjtime(const struct timeval *delta, struct timeval *olddelta)
{
    if (pass_to_kernel && delta) {
        struct timex tx = {.modes = ADJ_OFFSET_SINGLESHOT,
                           .offset = delta->tv_sec * 1000000 + delta->tv_usec};
        if (syscall(SYS_adjtimex, &tx) < 0)
            return -1;
    }
    if (olddelta) {
        olddelta->tv_sec = 0;
        olddelta->tv_usec = 0;
    }
    if (!delta || pass_to_kernel)
        return 0;
    record_slew((int64_t)delta->tv_sec * 1000000000 + (int64_t)delta->tv_usec * 1000);
    return 0;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
    if (syscall(SYS_clock_gettime, id, ts) != 0)
        return -1;
    if (is_wall(id) && (offset_ns || slew_ns)) {
        int64_t t = (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec + offset_ns + slewed_ns();
        ts->tv_sec = (time_t)(t / 1000000000);
        ts->tv_nsec = (long)(t % 1000000000);
        if (ts->tv_nsec < 0) {
            ts->tv_nsec += 1000000000;
            ts->tv_sec -= 1;
        }
    }
    return 0;
}

int clock_settime(clockid_t id, const struct timespec *ts)
{
    if (!is_wall(id) || ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
    }
    if (pass_to_kernel)
        return (int)syscall(SYS_clock_settime, id, ts);
    record((int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec);
    return 0;
}

int gettimeofday(struct timeval *restrict tv, void *restrict tz)
{
    struct timespec ts;
    (void)tz;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

int settimeofday(const struct timeval *tv, const struct timezone *tz)
{
    (void)tz;
    if (!tv)
        return 0; /* only the (obsolete) zone: nothing to do */
    if (tv->tv_usec < 0 || tv->tv_usec >= 1000000) {
        errno = EINVAL;
        return -1;
    }
    if (pass_to_kernel)
        return (int)syscall(SYS_settimeofday, tv, NULL);
    record((int64_t)tv->tv_sec * 1000000000 + (int64_t)tv->tv_usec * 1000);
    return 0;
}

time_t time(time_t *out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

/* What the kernel is told of the clock's error once a change is made: the
 * bound the walk measured becomes adjtimex's maxerror and esterror (usec),
 * with STA_UNSYNC cleared. The kernel then adds 500 ppm to maxerror each
 * second by itself, and past 16 s counts the clock unsynchronised again;
 * while it counts it synchronised it copies the time to the hardware clock
 * every 11 minutes. Shared by the program and the service, so both tell the
 * same. */
#ifndef BW_KERNEL_BOUND_H
#define BW_KERNEL_BOUND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Past this error the kernel counts the clock unsynchronised. */
#define BW_KERNEL_ERROR_LIMIT_USEC INT64_C(16000000)

struct bw_kernel_bound {
    int tell;              /* 0: nothing measured worth telling; leave the kernel be */
    int64_t maxerror_usec; /* how far the clock may be off now */
    int64_t esterror_usec; /* ... once the change is taken up */
};

/* The bounds for a change whose measured bound is `bound_usec` (negative:
 * none was measured) and which still has `slew_usec` to move the clock (0
 * for a step). Nothing is told of a bound that reaches the kernel's limit. */
struct bw_kernel_bound bw_kernel_bound_for(int64_t bound_usec, int64_t slew_usec);

/* "synchronised, maxerror 2.600 ms, esterror 2.600 ms": what was told, for
 * the log and the history. */
void bw_kernel_bound_text(const struct bw_kernel_bound *b, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Works out the error bounds to report to the kernel after a clock change, and their text form; an
 * unusable bound leaves everything zero and the text empty.
 */
#include "kernel_bound.h"

#include <stdio.h>

struct bw_kernel_bound bw_kernel_bound_for(int64_t bound_usec, int64_t slew_usec)
{
    struct bw_kernel_bound b = {0, 0, 0};
    /* The range check on the slew also keeps the negation and the sum below from overflowing. */
    if (bound_usec < 0 || bound_usec >= BW_KERNEL_ERROR_LIMIT_USEC ||
        slew_usec <= -BW_KERNEL_ERROR_LIMIT_USEC || slew_usec >= BW_KERNEL_ERROR_LIMIT_USEC)
        return b;
    /* Until a slew is taken up the clock is off by what is left of it too. */
    int64_t now = bound_usec + (slew_usec < 0 ? -slew_usec : slew_usec);
    b.tell = 1;
    /* A bound of 2600 us with -300000 us left to slew gives maxerror 302600 and esterror 2600. */
    b.maxerror_usec = now < BW_KERNEL_ERROR_LIMIT_USEC ? now : BW_KERNEL_ERROR_LIMIT_USEC;
    b.esterror_usec = bound_usec;
    return b;
}

void bw_kernel_bound_text(const struct bw_kernel_bound *b, char *buf, size_t size)
{
    if (!b->tell) {
        snprintf(buf, size, "%s", "");
        return;
    }
    snprintf(buf, size, "synchronised, maxerror %lld.%03lld ms, esterror %lld.%03lld ms",
             (long long)(b->maxerror_usec / 1000), (long long)(b->maxerror_usec % 1000),
             (long long)(b->esterror_usec / 1000), (long long)(b->esterror_usec % 1000));
}

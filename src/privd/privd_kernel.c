/*
 * Passes error bounds to the kernel by reading its clock state, changing it and writing it back.
 */
#define _GNU_SOURCE
#include "privd_kernel.h"

#include "rules/kernel_bound.h"

#include <errno.h>
#include <stdio.h>
#include <sys/timex.h>

int kernel_tell_bound(int64_t bound_usec, int64_t slew_usec, char *text, size_t size)
{
    snprintf(text, size, "%s", "");
    struct bw_kernel_bound b = bw_kernel_bound_for(bound_usec, slew_usec);
    if (!b.tell)
        return 0;
    /* The other status bits stay as they are: only "unsynchronised" goes. */
    struct timex tx = {.modes = 0};
    /* Modes 0 only reads; ADJ_STATUS below replaces the whole status word. TIME_ERROR, returned
       while unsynchronised, is positive and no failure. */
    if (adjtimex(&tx) < 0)
        return -errno;
    tx.modes = ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
    tx.status &= ~STA_UNSYNC;
    tx.maxerror = (long)b.maxerror_usec;
    tx.esterror = (long)b.esterror_usec;
    if (adjtimex(&tx) < 0)
        return -errno;
    bw_kernel_bound_text(&b, text, size);
    return 0;
}

/* After a change: the kernel is told how far the clock may be off
 * (rules/kernel_bound.h), so that it counts the clock synchronised and keeps
 * the hardware clock. */
#ifndef BW_PRIVD_KERNEL_H
#define BW_PRIVD_KERNEL_H

#include <stddef.h>
#include <stdint.h>

/* Tells the kernel the bounds for `bound_usec` (negative: none measured,
 * and nothing is told) with `slew_usec` still to move. `text` gets what was
 * told, empty when nothing was. Returns 0 or -errno (then nothing was told). */
int kernel_tell_bound(int64_t bound_usec, int64_t slew_usec, char *text, size_t size);

#endif

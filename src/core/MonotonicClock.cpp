/*
 * Builds clocks that ask the kernel afresh at each reading, so copies share no state and differ
 * only by clock id.
 */
#include "MonotonicClock.h"

#include "KernelTime.h"

namespace bw {

MonotonicClock MonotonicClock::Machine()
{
    return MonotonicClock([] { return ReadClockUsec(CLOCK_MONOTONIC); });
}

MonotonicClock MonotonicClock::Coarse()
{
    return MonotonicClock([] { return ReadClockUsec(CLOCK_MONOTONIC_COARSE); });
}

MonotonicClock MonotonicClock::SinceBoot()
{
    return MonotonicClock([] { return ReadClockUsec(CLOCK_BOOTTIME); });
}

} // namespace bw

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

} // namespace bw

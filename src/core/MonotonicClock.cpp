#include "MonotonicClock.h"

#include <time.h>

namespace bw {

namespace {
qint64 ReadUsec(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
} // namespace

MonotonicClock MonotonicClock::Machine()
{
    return MonotonicClock([] { return ReadUsec(CLOCK_MONOTONIC); });
}

MonotonicClock MonotonicClock::Coarse()
{
    return MonotonicClock([] { return ReadUsec(CLOCK_MONOTONIC_COARSE); });
}

MonotonicClock MonotonicClock::SinceBoot()
{
    return MonotonicClock([] { return ReadUsec(CLOCK_BOOTTIME); });
}

} // namespace bw

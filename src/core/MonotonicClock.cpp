#include "MonotonicClock.h"

#include <time.h>

namespace bw {

MonotonicClock MonotonicClock::Machine()
{
    return MonotonicClock([] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    });
}

} // namespace bw

#pragma once
// The kernel's clocks, read as this program counts time: microseconds.
#include <QtGlobal>

#include <time.h>

namespace bw {

inline qint64 UsecOf(const timespec &ts)
{
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// One reading of clock `id` (CLOCK_MONOTONIC, CLOCK_REALTIME, ...).
inline qint64 ReadClockUsec(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return UsecOf(ts);
}

} // namespace bw

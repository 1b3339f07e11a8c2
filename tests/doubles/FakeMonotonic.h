#pragma once
#include "core/MonotonicClock.h"

#include <atomic>

namespace bw::test {

// A monotonic clock the test moves by hand; a server may read it on its own
// thread meanwhile.
class FakeMonotonic {
public:
    explicit FakeMonotonic(qint64 startUsec = 1'000'000) : usec_(startUsec) {}
    MonotonicClock Clock()
    {
        return MonotonicClock([this] { return usec_.load(); });
    }
    void AdvanceMs(qint64 ms) { usec_ += ms * 1000; }

private:
    std::atomic<qint64> usec_;
};

// A monotonic clock that stands still, for tests that time nothing.
inline MonotonicClock StillMonotonic()
{
    return MonotonicClock([] { return qint64(1'000'000); });
}

} // namespace bw::test

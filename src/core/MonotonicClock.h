#pragma once
#include <QtGlobal>

#include <functional>
#include <utility>

namespace bw {

// A clock that never jumps, in microseconds from some start of its own:
// the clock this program sets cannot measure the waits around its own
// steps, the spacing of connections or the age of what it carries. Tests
// give one they move by hand.
class MonotonicClock {
public:
    using Reading = std::function<qint64()>; // microseconds
    // There is no clock without a reading: every part that needs one is
    // given one.
    explicit MonotonicClock(Reading usec) : usec_(std::move(usec)) {}
    // The machine's own (CLOCK_MONOTONIC).
    static MonotonicClock Machine();
    // The same clock read at the kernel's tick (a few milliseconds): cheaper,
    // for what is read once per connection and needs no finer grain.
    static MonotonicClock Coarse();
    // The machine's clock that runs on while it sleeps (CLOCK_BOOTTIME):
    // for gaps that are meant to include a suspend.
    static MonotonicClock SinceBoot();

    qint64 Usec() const { return usec_(); }
    qint64 Ms() const { return Usec() / 1000; }

private:
    Reading usec_;
};

} // namespace bw

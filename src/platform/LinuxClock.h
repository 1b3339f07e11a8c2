#pragma once
#include "core/SystemClock.h"

#include <ctime>
#include <functional>

namespace bw {

// The machine's clock. A step goes through a setter that takes the new
// instant and returns 0 or an errno; by default clock_settime on
// CLOCK_REALTIME, which needs CAP_SYS_TIME. The setter answers at once, so a
// step's completion runs before StepTo returns.
class LinuxClock final : public SystemClock {
public:
    using Setter = std::function<int(const struct timespec &)>;

    explicit LinuxClock(Setter setter = {});

    QDateTime LocalNow() const override;
    qint64 SecondsSinceEpoch() const override;
    qint64 MicrosecondsSinceEpoch() const override;
    void StepTo(qint64 usecUtc, bool interactive, StepDone done) override;

    void SetSetter(Setter setter);

    // clock_settime(CLOCK_REALTIME, ...): 0 or the errno.
    static int SetRealtime(const struct timespec &ts);
    // What an errno of the setter means to the program.
    static ClockResult ResultOf(int error);

private:
    Setter setter_;
};

} // namespace bw

#include "ClockWatch.h"

#include "core/KernelTime.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace bw {

namespace {
// A difference of boottime and monotonic that grows by more than this is a
// suspend; the two readings themselves lie microseconds apart.
constexpr qint64 kSleepUsec = 100'000;

// Armed far in the future: the timer never expires, it is only cancelled.
void ArmCancelOnSet(int fd)
{
    uint64_t expiries = 0;
    while (::read(fd, &expiries, sizeof expiries) > 0 || errno == EINTR) {
    } // ECANCELED (a set) or EAGAIN: nothing more to take
    itimerspec far{};
    far.it_value.tv_sec = time_t(8'000'000'000LL); // the 23rd century
    timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr);
}
} // namespace

ClockWatch::Sources ClockWatch::Linux()
{
    Sources s;
    s.monotonicUsec = [] { return ReadClockUsec(CLOCK_MONOTONIC); };
    s.boottimeUsec = [] { return ReadClockUsec(CLOCK_BOOTTIME); };
    s.realtimeUsec = [] { return ReadClockUsec(CLOCK_REALTIME); };
    s.changed = UniqueFd(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
    s.rearm = &ArmCancelOnSet;
    if (s.changed)
        ArmCancelOnSet(s.changed.Get());
    return s;
}

ClockWatch::ClockWatch(Sources sources, int checkMs, QObject *parent)
    : QObject(parent), sources_(std::move(sources))
{
    sleptUsec_ = sources_.boottimeUsec() - sources_.monotonicUsec();
    wallMinusMonoUsec_ = WallMinusMonotonic();
    if (sources_.changed) {
        notifier_ = std::make_unique<QSocketNotifier>(sources_.changed.Get(), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &ClockWatch::OnChanged);
    }
    // Monotonic timers stand still while the machine sleeps and fire soon
    // after it wakes.
    timer_.setInterval(checkMs);
    connect(&timer_, &QTimer::timeout, this, &ClockWatch::Check);
    timer_.start();
}

ClockWatch::~ClockWatch() = default;

qint64 ClockWatch::WallMinusMonotonic() const
{
    return sources_.realtimeUsec() - sources_.monotonicUsec();
}

void ClockWatch::ExpectOwnStep(ClockStep by, qint64 forUsec, qint64 toleranceUsec)
{
    expected_.push_back({by.Usec(), toleranceUsec, sources_.monotonicUsec() + forUsec});
}

void ClockWatch::OwnStepNotMade(ClockStep by)
{
    const auto it = std::find_if(expected_.begin(), expected_.end(),
                                 [&by](const Expected &e) { return e.byUsec == by.Usec(); });
    if (it != expected_.end())
        expected_.erase(it);
}

void ClockWatch::Check()
{
    const qint64 slept = sources_.boottimeUsec() - sources_.monotonicUsec();
    const bool suspended = slept - sleptUsec_ > kSleepUsec;
    sleptUsec_ = slept;
    // Slews move the wall clock a little between looks; a set is measured
    // against the latest look.
    wallMinusMonoUsec_ = WallMinusMonotonic();
    if (suspended)
        emit Disturbed(Reason::Suspended);
}

void ClockWatch::OnChanged()
{
    if (sources_.rearm)
        sources_.rearm(sources_.changed.Get());
    const qint64 now = sources_.monotonicUsec();
    const qint64 wallMinusMono = WallMinusMonotonic();
    const qint64 jump = wallMinusMono - wallMinusMonoUsec_;
    wallMinusMonoUsec_ = wallMinusMono;

    std::erase_if(expected_, [now](const Expected &e) { return e.untilMonoUsec < now; });
    for (auto it = expected_.begin(); it != expected_.end(); ++it) {
        if (std::llabs(jump - it->byUsec) <= it->toleranceUsec) {
            expected_.erase(it);
            return; // our own
        }
    }
    emit Disturbed(Reason::ClockSet);
}

} // namespace bw

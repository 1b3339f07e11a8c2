#pragma once
#include "core/ClockStep.h"
#include "core/UniqueFd.h"

#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace bw {

// Watches for what makes an estimate of the clock's offset worthless: a
// suspend (CLOCK_BOOTTIME moves ahead of CLOCK_MONOTONIC, which stops while
// the machine sleeps, and the wall clock comes back from the hardware clock
// only to the second) and a change of the wall clock made by anyone else
// (a timerfd armed with TFD_TIMER_CANCEL_ON_SET is cancelled by every set of
// CLOCK_REALTIME). Our own steps are announced beforehand and not reported.
class ClockWatch : public QObject {
    Q_OBJECT
public:
    enum class Reason {
        Suspended, // the machine slept
        ClockSet,  // someone else set the wall clock
    };
    Q_ENUM(Reason)

    // Where the watch reads its clocks (microseconds) and learns of sets.
    struct Sources {
        std::function<qint64()> monotonicUsec;
        std::function<qint64()> boottimeUsec;
        std::function<qint64()> realtimeUsec;
        // Turns readable when the wall clock was set.
        UniqueFd changed;
        // Takes what made `changed` readable and waits for the next set.
        std::function<void(int fd)> rearm;
    };
    // The machine's clocks and a timerfd; `changed` stays invalid (no
    // report of sets, suspends still seen) if the kernel has no timerfd.
    static Sources Linux();

    // Checks for a suspend every `checkMs`; a set is seen at once.
    static constexpr int DefaultCheckMs = 2000;
    explicit ClockWatch(Sources sources, int checkMs = DefaultCheckMs, QObject *parent = nullptr);
    ~ClockWatch() override;

    // Our own step of the wall clock by `by` comes soon: the set it makes,
    // within `toleranceUsec` of that, is ours. The announcement lapses after
    // `forUsec` of monotonic time (a step may wait on an administrator's
    // password), or when the step is not made after all.
    void ExpectOwnStep(ClockStep by, qint64 forUsec = 400'000'000, qint64 toleranceUsec = 250'000);
    void OwnStepNotMade(ClockStep by);

public slots:
    // Looks for a suspend since the last look; the timer calls it.
    void Check();

signals:
    void Disturbed(bw::ClockWatch::Reason reason);

private:
    void OnChanged();
    qint64 WallMinusMonotonic() const;

    Sources sources_;
    QTimer timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    qint64 sleptUsec_ = 0;         // boottime minus monotonic at the last look
    qint64 wallMinusMonoUsec_ = 0; // at the last look
    struct Expected {
        qint64 byUsec;
        qint64 toleranceUsec;
        qint64 untilMonoUsec;
    };
    std::vector<Expected> expected_;
};

} // namespace bw

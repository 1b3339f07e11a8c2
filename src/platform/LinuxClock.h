#pragma once
#include "core/ChangeAllowance.h"
#include "core/SystemClock.h"

#include <ctime>
#include <sys/time.h>
#include <functional>
#include <optional>

namespace bw {

// The machine's clock. A step goes through a setter that takes the new
// instant and returns 0 or an errno; by default clock_settime on
// CLOCK_REALTIME, which needs CAP_SYS_TIME (root has it). When the system
// refuses the setter (EPERM, EACCES), the step is handed to the delegate,
// the privileged service, which answers later on the calling thread; the
// loop never waits for it. Without a delegate the refusal is the answer.
//
// A change the program would make itself is first held to the rule book
// (ChangeAllowance) when the run holds the right to set the clock
// (CAP_SYS_TIME: root): the service holds its callers to the same limits,
// but such a run never reaches it. A run without the right leaves the
// decision to the service, whose count covers the whole machine.
class LinuxClock final : public SystemClock {
public:
    using Setter = std::function<int(const struct timespec &)>;
    // Makes the step with rights the program lacks; `done` runs exactly once,
    // on the calling thread, after the delegate returned.
    // `server`: whose time the step takes (empty when not known).
    // `bound`: what the kernel is to be told once the step is made.
    using Delegate = std::function<void(qint64 usecUtc, bool interactive, const QString &server,
                                        ErrorBound bound, StepDone done)>;

    explicit LinuxClock(Setter setter = {}, Delegate delegate = {});

    QDateTime LocalNow() const override;
    qint64 SecondsSinceEpoch() const override;
    qint64 MicrosecondsSinceEpoch() const override;
    void StepTo(qint64 usecUtc, bool interactive, StepDone done) override;
    void StepFrom(const QString &server, qint64 usecUtc, bool interactive, StepDone done) override;
    void StepWithin(const QString &server, qint64 usecUtc, bool interactive, ErrorBound bound,
                    StepDone done) override;

    void SetSetter(Setter setter);
    // The monotonic clock the allowance ages its entries on; CLOCK_BOOTTIME
    // unless a test gives one.
    void SetMonotonic(ChangeAllowance::MonotonicUsec now) { allowance_ = ChangeAllowance(std::move(now)); }
    static qint64 BootTimeUsec();
    // Whether this run may set the clock itself; by default whether it holds
    // CAP_SYS_TIME.
    using RightCheck = std::function<bool()>;
    void SetRightCheck(RightCheck check) { setsItself_ = std::move(check); }
    static bool HoldsTimeRight();
    // The wall clock a step is measured from (its size, and whether the clock
    // reads before the release date); this machine's unless a test gives one.
    using WallUsec = std::function<qint64()>;
    void SetWallClock(WallUsec wall) { wall_ = std::move(wall); }

    // Slewing: adjtime(3), which takes a delta and returns 0 or an errno,
    // needs the same right as a step; when it is refused the slew goes to
    // the slewer, the privileged service, which answers later.
    using Adjuster = std::function<int(const struct timeval &delta)>;
    using Slewer = std::function<void(ClockStep by, ErrorBound bound, StepDone done)>;
    void SetAdjuster(Adjuster adjuster);
    void SetSlewer(Slewer slewer) { slewer_ = std::move(slewer); }
    // The kernel's single-shot offset: a newer slew replaces what is left of
    // one still running, so each call hands on the whole offset it is given,
    // and the allowance is charged only what it adds to that remainder.
    void SlewBy(ClockStep by, StepDone done) override;
    void SlewWithin(ClockStep by, ErrorBound bound, StepDone done) override;
    // adjtime(delta, nullptr): 0 or the errno.
    static int AdjustRealtime(const struct timeval &delta);
    // What the kernel still has to move the clock of a slew: adjtime(nullptr, &left).
    using SlewLeft = std::function<ClockStep()>;
    void SetSlewLeft(SlewLeft left) { slewLeft_ = std::move(left); }
    static ClockStep RealtimeSlewLeft();

    // After a change this run made itself, the kernel is told the clock's
    // error (rules/kernel_bound.h): adjtimex with ADJ_STATUS, ADJ_MAXERROR
    // and ADJ_ESTERROR, the other status bits left as they are. Takes the
    // two bounds in microseconds and returns 0 or the errno. A setter or
    // adjuster given by the caller replaces it with one that tells nothing
    // (ENOSYS): a clock that is not the machine's has no kernel to tell.
    using Teller = std::function<int(qint64 maxerrorUsec, qint64 esterrorUsec)>;
    void SetTeller(Teller teller);
    static int TellKernel(qint64 maxerrorUsec, qint64 esterrorUsec);

    // clock_settime(CLOCK_REALTIME, ...): 0 or the errno.
    static int SetRealtime(const struct timespec &ts);
    // What an errno of the setter means to the program.
    static ClockResult ResultOf(int error);

private:
    // What a change counts against the allowance, when this run makes it itself.
    struct Charge {
        qint64 nowUsec;
        ClockStep by;
        bool slew;
        bool interactive;
    };
    // Passes a change the system refused on to the service.
    using HandOver = std::function<void(StepDone done)>;
    // A step and a slew alike: held to the rule book (with a charge), made
    // by `act` (0 or the errno), handed over when refused, then counted.
    // `bound` and `slewUsec`: what the kernel is told once the change is made.
    void Change(const std::optional<Charge> &charge, const std::function<int()> &act,
                const HandOver &toService, ErrorBound bound, qint64 slewUsec, StepDone done);
    qint64 WallNow() const;

    Setter setter_;
    Delegate delegate_;
    Adjuster adjuster_ = &LinuxClock::AdjustRealtime;
    Slewer slewer_;
    Teller teller_ = &LinuxClock::TellKernel;
    SlewLeft slewLeft_ = &LinuxClock::RealtimeSlewLeft;
    ChangeAllowance allowance_{&LinuxClock::BootTimeUsec};
    RightCheck setsItself_ = &LinuxClock::HoldsTimeRight;
    WallUsec wall_;
};

} // namespace bw

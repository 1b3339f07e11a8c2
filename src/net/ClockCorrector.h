#pragma once
#include "core/CarriedEstimate.h"
#include "core/ClockStep.h"
#include "core/MonotonicClock.h"
#include "core/ProbePlan.h"
#include "core/SystemClock.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

// Makes the changes the decider chose: steps and slews through the clock,
// a step refused for want of the user's consent asked again with it when
// "Update Now" came meanwhile, and the server's offset carried to the next
// walk with our own changes taken off it.
class ClockCorrector {
public:
    struct Done {
        ClockOutcome outcome;
        bool interactive = false; // the change went with the user's consent
        // Once set: the instant the clock reads (a slew: once taken up).
        QDateTime instant;
    };
    using DoneFn = std::function<void(const Done &done)>;
    struct Notices {
        // Before every step, so that its own set is not taken for someone else's.
        std::function<void(ClockStep by)> aboutToStep;
        // A step announced and then not made.
        std::function<void(ClockStep by)> stepNotMade;
    };

    ClockCorrector(SystemClock &clock, MonotonicClock monotonic, Notices notices);
    ~ClockCorrector();

    // Sets the clock `by` from now, taking `server`'s time; `done` runs once.
    // `bound`: how far the clock may lie from the server's time once set,
    // which the kernel is then told.
    void Step(const QString &server, ClockStep by, bool interactive, DoneFn done, ErrorBound bound = {});
    // `uncertaintyUsec`: how far the offset it corrects may be off.
    void Slew(ClockStep by, qint64 uncertaintyUsec, DoneFn done, ErrorBound bound = {});
    // "Update Now" came while an unattended step is awaited: a refusal for
    // want of consent is asked again with it.
    void AskWithConsent();
    // Whether a step awaits its answer that the user may still give consent to.
    bool AwaitsUnattendedStep() const { return busy_ && !slewing_ && !interactive_; }
    bool Busy() const { return busy_; }

    // A server whose offset is carried is first asked at its predicted
    // tick, so that the walk's first reading already narrows it: how long
    // to wait for that, in milliseconds (0: at once).
    qint64 FirstWaitMs(const QString &server, const ProbeLimits &limits) const;
    // What is carried of `server`'s offset now, if anything.
    std::optional<OffsetEstimate> CarriedFor(const QString &server) const;
    // What a walk learnt of `server`; `refuted`: it contradicted what was carried.
    void Keep(const QString &server, const OffsetEstimate &estimate, bool refuted = false);
    // Someone else set the clock or the machine slept: nothing carried holds,
    // and a slew of ours is over.
    void Disturbed();
    // What our slew still has to move the clock.
    ClockStep SlewInFlight() const { return carried_.SlewLeft(monotonic_.Usec()); }
    // ... and how far the offset it corrects may have been off; 0 when none runs.
    qint64 SlewUncertaintyUsec() const { return SlewInFlight() == ClockStep{} ? 0 : slewUncertaintyUsec_; }

private:
    void AskStep();
    void OnStepped(const ClockOutcome &outcome);

    SystemClock &clock_;
    MonotonicClock monotonic_;
    Notices notices_;
    CarriedEstimate carried_;
    QString carriedServer_; // lower case
    bool busy_ = false;
    bool slewing_ = false;
    bool interactive_ = false;
    bool askWithConsent_ = false;
    QString server_;
    ClockStep by_;
    ErrorBound bound_;
    qint64 slewUncertaintyUsec_ = 0;
    qint64 askedUsec_ = 0; // monotonic, when the step was asked for
    qint64 targetUsec_ = 0;
    DoneFn done_;
    // Answers that come after this is gone find it gone.
    std::shared_ptr<ClockCorrector *> self_;
};

} // namespace bw

#pragma once
#include "core/ClockStep.h"
#include "core/MonotonicClock.h"
#include "core/SystemClock.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

namespace bw {

// Makes the change the decider chose, through the clock: a step or a slew,
// and a step refused for want of the user's consent asked again with it
// when "Update Now" came meanwhile.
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
    // An answer of the clock still to come then reaches no one.
    ~ClockCorrector();
    ClockCorrector(const ClockCorrector &) = delete;
    ClockCorrector &operator=(const ClockCorrector &) = delete;

    // Sets the clock `by` from now, taking `server`'s time; `done` runs once.
    // `bound`: how far the clock may lie from the server's time once set,
    // which the kernel is then told.
    void Step(const QString &server, ClockStep by, bool interactive, DoneFn done, ErrorBound bound = {});
    void Slew(ClockStep by, DoneFn done, ErrorBound bound = {});
    // "Update Now" came while an unattended step is awaited: a refusal for
    // want of consent is asked again with it.
    void AskWithConsent();
    // Whether a step awaits its answer that the user may still give consent to.
    bool AwaitsUnattendedStep() const;
    bool Busy() const;

private:
    // One change asked of the clock. Its answer holds it, so an answer that
    // comes after the corrector is gone finds it let go.
    struct Change;
    static void AskStep(const std::shared_ptr<Change> &change);
    static void Stepped(const std::shared_ptr<Change> &change, const ClockOutcome &outcome);

    SystemClock &clock_;
    const MonotonicClock monotonic_;
    const Notices notices_;
    std::shared_ptr<Change> change_;
};

} // namespace bw

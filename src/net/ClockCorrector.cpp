#include "ClockCorrector.h"

#include <algorithm>

namespace bw {

namespace {
// Refusals that the same step, asked for with the user's consent, may pass.
bool WantsConsent(ClockResult result)
{
    return result == ClockResult::StepTooLarge || result == ClockResult::BudgetSpent ||
        result == ClockResult::NotAuthorized;
}
} // namespace

struct ClockCorrector::Change {
    SystemClock &clock;
    MonotonicClock monotonic;
    Notices notices;
    DoneFn done; // empty once answered or let go
    ClockStep by;
    QString server;
    bool slew = false;
    bool interactive = false;
    bool askWithConsent = false;
    qint64 askedUsec = 0; // monotonic, when the step was asked for
    qint64 targetUsec = 0;
    ErrorBound bound = std::nullopt; // told to the kernel once the change is made
};

ClockCorrector::ClockCorrector(SystemClock &clock, MonotonicClock monotonic, Notices notices)
    : clock_(clock), monotonic_(std::move(monotonic)), notices_(std::move(notices))
{
}

ClockCorrector::~ClockCorrector()
{
    if (change_) {
        change_->done = nullptr;
        change_->notices = {};
    }
}

bool ClockCorrector::Busy() const
{
    return change_ && change_->done;
}

bool ClockCorrector::AwaitsUnattendedStep() const
{
    return Busy() && !change_->slew && !change_->interactive;
}

void ClockCorrector::Step(const QString &server, ClockStep by, bool interactive, DoneFn done,
                          ErrorBound bound)
{
    change_ = std::make_shared<Change>(Change{clock_, monotonic_, notices_, std::move(done), by, server});
    change_->interactive = interactive;
    change_->bound = bound;
    AskStep(change_);
}

void ClockCorrector::AskStep(const std::shared_ptr<Change> &change)
{
    Change &c = *change;
    c.askedUsec = c.monotonic.Usec();
    // Read just before the step, so time spent since the reply came is kept.
    c.targetUsec = c.clock.MicrosecondsSinceEpoch() + c.by.Usec();
    if (c.notices.aboutToStep)
        c.notices.aboutToStep(c.by);
    c.clock.StepWithin(c.server, c.targetUsec, c.interactive, c.bound,
                       [change](const ClockOutcome &outcome) { Stepped(change, outcome); });
}

void ClockCorrector::AskWithConsent()
{
    if (AwaitsUnattendedStep())
        change_->askWithConsent = true;
}

void ClockCorrector::Stepped(const std::shared_ptr<Change> &change, const ClockOutcome &outcome)
{
    Change &c = *change;
    if (!c.done)
        return;
    if (outcome.result != ClockResult::Ok) {
        // A service that could not be reached may still make it.
        if (c.notices.stepNotMade && outcome.result != ClockResult::Unavailable)
            c.notices.stepNotMade(c.by);
        if (c.askWithConsent && !c.interactive && WantsConsent(outcome.result)) {
            c.interactive = true;
            c.askWithConsent = false;
            AskStep(change);
            return;
        }
    }
    // A service may hold the step back (a password prompt) and then set the
    // target plus the time it waited: the clock reads that later instant.
    const qint64 waitedUsec = std::max<qint64>(0, (c.monotonic.Usec() - c.askedUsec) / 1000) * 1000;
    const Done result{outcome, c.interactive,
                      QDateTime::fromMSecsSinceEpoch((c.targetUsec + waitedUsec) / 1000)};
    const DoneFn done = std::move(c.done);
    c.done = nullptr;
    done(result);
}

void ClockCorrector::Slew(ClockStep by, DoneFn done, ErrorBound bound)
{
    change_ = std::make_shared<Change>(Change{clock_, monotonic_, notices_, std::move(done), by, {}});
    change_->slew = true;
    change_->bound = bound;
    const std::shared_ptr<Change> change = change_;
    clock_.SlewWithin(by, bound, [change](const ClockOutcome &outcome) {
        Change &c = *change;
        if (!c.done)
            return;
        Done result{outcome, false, {}};
        if (outcome.result == ClockResult::Ok) // what the clock reads once the slew is taken up
            result.instant = QDateTime::fromMSecsSinceEpoch(
                (c.clock.MicrosecondsSinceEpoch() + c.by.Usec()) / 1000);
        const DoneFn fn = std::move(c.done);
        c.done = nullptr;
        fn(result);
    });
}

} // namespace bw

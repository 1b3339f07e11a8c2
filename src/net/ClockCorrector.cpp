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

ClockCorrector::ClockCorrector(SystemClock &clock, MonotonicClock monotonic, Notices notices)
    : clock_(clock), monotonic_(monotonic.IsSet() ? std::move(monotonic) : MonotonicClock::Machine()),
      notices_(std::move(notices)), self_(std::make_shared<ClockCorrector *>(this))
{
}

ClockCorrector::~ClockCorrector()
{
    *self_ = nullptr;
}

void ClockCorrector::Step(const QString &server, ClockStep by, bool interactive, DoneFn done,
                          ErrorBound bound)
{
    bound_ = bound;
    busy_ = true;
    slewing_ = false;
    interactive_ = interactive;
    askWithConsent_ = false;
    server_ = server;
    by_ = by;
    done_ = std::move(done);
    AskStep();
}

void ClockCorrector::AskStep()
{
    askedUsec_ = monotonic_.Usec();
    // Read just before the step, so time spent since the reply came is kept.
    targetUsec_ = clock_.MicrosecondsSinceEpoch() + by_.Usec();
    if (notices_.aboutToStep)
        notices_.aboutToStep(by_);
    std::weak_ptr<ClockCorrector *> self = self_;
    clock_.StepWithin(server_, targetUsec_, interactive_, bound_, [self](const ClockOutcome &outcome) {
        if (const auto alive = self.lock(); alive && *alive)
            (*alive)->OnStepped(outcome);
    });
}

void ClockCorrector::AskWithConsent()
{
    if (AwaitsUnattendedStep())
        askWithConsent_ = true;
}

void ClockCorrector::OnStepped(const ClockOutcome &outcome)
{
    if (!busy_)
        return;
    if (outcome.result != ClockResult::Ok) {
        // A service that could not be reached may still make it.
        if (notices_.stepNotMade && outcome.result != ClockResult::Unavailable)
            notices_.stepNotMade(by_);
        if (askWithConsent_ && !interactive_ && WantsConsent(outcome.result)) {
            interactive_ = true;
            askWithConsent_ = false;
            AskStep();
            return;
        }
    } else {
        carried_.Stepped(by_, monotonic_.Usec());
    }
    // A service may hold the step back (a password prompt) and then set the
    // target plus the time it waited: the clock reads that later instant.
    const qint64 waitedUsec = std::max<qint64>(0, (monotonic_.Usec() - askedUsec_) / 1000) * 1000;
    Done result{outcome, interactive_, QDateTime::fromMSecsSinceEpoch((targetUsec_ + waitedUsec) / 1000)};
    busy_ = false;
    const DoneFn done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(result);
}

void ClockCorrector::Slew(ClockStep by, qint64 uncertaintyUsec, DoneFn done, ErrorBound bound)
{
    busy_ = true;
    slewing_ = true;
    interactive_ = false;
    by_ = by;
    done_ = std::move(done);
    std::weak_ptr<ClockCorrector *> self = self_;
    clock_.SlewWithin(by, bound, [self, by, uncertaintyUsec](const ClockOutcome &outcome) {
        const auto alive = self.lock();
        if (!alive || !*alive)
            return;
        ClockCorrector &me = **alive;
        me.busy_ = me.slewing_ = false;
        Done result{outcome, false, {}};
        if (outcome.result == ClockResult::Ok) {
            me.carried_.Slewed(by, me.monotonic_.Usec());
            me.slewUncertaintyUsec_ = uncertaintyUsec;
            // What the clock reads once the slew is taken up.
            result.instant = QDateTime::fromMSecsSinceEpoch(
                (me.clock_.MicrosecondsSinceEpoch() + by.Usec()) / 1000);
        }
        const DoneFn fn = std::move(me.done_);
        me.done_ = nullptr;
        if (fn)
            fn(result);
    });
}

qint64 ClockCorrector::FirstWaitMs(const QString &server, const ProbeLimits &limits) const
{
    const std::optional<OffsetEstimate> carried = CarriedFor(server);
    if (!carried)
        return 0;
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    ProbePlan plan(now, limits);
    plan.Seed(*carried);
    const std::optional<qint64> at = plan.Next(now);
    return at ? std::clamp<qint64>(*at - now, 0, 1'000'000) / 1000 : 0;
}

std::optional<OffsetEstimate> ClockCorrector::CarriedFor(const QString &server) const
{
    if (carriedServer_ != server.toLower())
        return std::nullopt;
    return carried_.At(monotonic_.Usec());
}

void ClockCorrector::Keep(const QString &server, const OffsetEstimate &estimate, bool refuted)
{
    // Refuted: the clocks moved in a way not accounted for. Another server's
    // clock: its drift says nothing of this one.
    if (refuted || carriedServer_ != server.toLower())
        carried_.Drop();
    carriedServer_ = server.toLower();
    carried_.Keep(estimate, monotonic_.Usec());
}

void ClockCorrector::Disturbed()
{
    carried_.Drop();
    carried_.SlewEnded(monotonic_.Usec());
    carriedServer_.clear();
}

} // namespace bw

#include "SyncClient.h"

#include "QtWalkParts.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace bw {

namespace {
EntryWalk::Parts EntryParts(SyncParts &p)
{
    return {std::move(p.resolver),   std::move(p.connection),  std::move(p.attemptTimer),
            std::move(p.replyTimer), std::move(p.politeTimer), p.monotonic};
}

QStringList ListedServers(const SettingsRecord &settings)
{
    QStringList servers;
    for (int i = 0; i < ServersInUse(settings); ++i)
        servers << settings.Servers[size_t(i)];
    return servers;
}
} // namespace

SyncClient::SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts, QObject *parent)
    : QObject(parent), settings_(settings), clock_(clock),
      monotonic_(parts.monotonic.IsSet() ? parts.monotonic : MonotonicClock::Machine()),
      refine_(parts.refine),
      queued_(parts.queueTimer ? std::move(parts.queueTimer) : std::make_unique<QtOneShotTimer>()),
      entries_(clock, EntryParts(parts),
               {[this](const QString &server) { emit EntryStarted(server); },
                [this](const EntryWalk::Answer &answer) { OnAnswer(answer); }, [this] { OnListDone(); },
                [this](const QString &server) {
                    return refine_ ? corrector_.FirstWaitMs(server, *refine_) : 0;
                }}),
      refinement_(clock, std::move(parts.refinement)),
      corrector_(clock, monotonic_,
                 {[this](ClockStep by) { emit AboutToStep(by); },
                  [this](ClockStep by) { emit StepNotMade(by); }})
{
    connect(&tick_, &QTimer::timeout, this, &SyncClient::SocketClient_Timer);
}

SyncClient::~SyncClient()
{
    DropWalk();
}

void SyncClient::Start()
{
    if (!ClientOn(settings_))
        return;
    // The first walk waits for the event loop, so start-up (the listener,
    // the tray icon) is done before any server is asked.
    Queue(false, 0, true);
    SetTimerInterval(IntervalMs(settings_));
}

void SyncClient::Connect()
{
    if (!walking_) {
        lastUnscheduledMs_ = monotonic_.Ms();
        Walk(true);
    } else if (corrector_.AwaitsUnattendedStep()) {
        corrector_.AskWithConsent();
    } else {
        interactiveNext_ = true;
    }
}

void SyncClient::NetworkReturned()
{
    if (walking_)
        return;
    lastUnscheduledMs_ = monotonic_.Ms();
    Walk(false);
}

void SyncClient::SocketClient_Timer()
{
    if (walking_) {
        if (!entries_.Reading())
            return; // the next tick starts the next walk
        const bool interactive = interactive_;
        DropWalk(); // an accepted contact still silent: asked again from the start
        Walk(interactive);
        return;
    }
    // Ticks come a whole interval apart; a walk started otherwise counts too.
    if (lastUnscheduledMs_ && monotonic_.Ms() - *lastUnscheduledMs_ < MinTickMs)
        return;
    Walk(false);
}

void SyncClient::ClockDisturbed()
{
    corrector_.Disturbed();
    if (!ClientOn(settings_) || corrector_.Busy())
        return;
    bool interactive = queued_->Active() && queuedInteractive_;
    if (walking_) {
        interactive = interactive || interactive_;
        DropWalk(); // its readings straddle the change
    }
    // A clock set again and again must not start a walk each time.
    const qint64 sinceLast = lastBeganMs_ ? monotonic_.Ms() - *lastBeganMs_ : MinTickMs;
    Queue(interactive, std::max<qint64>(DisturbedWalkMs, MinTickMs - sinceLast), false);
}

void SyncClient::Queue(bool interactive, qint64 ms, bool scheduled)
{
    queuedInteractive_ = interactive;
    queuedScheduled_ = scheduled;
    queued_->Start(int(ms), [this] {
        if (!queuedScheduled_)
            lastUnscheduledMs_ = monotonic_.Ms();
        Walk(queuedInteractive_);
    });
}

void SyncClient::SetTimerInterval(double milliseconds)
{
    interval_ = milliseconds;
    if (!(milliseconds >= 1)) { // zero, negative, NaN: no ticks
        tick_.stop();
        return;
    }
    tick_.start(int(std::clamp(std::floor(milliseconds), double(MinTickMs), double(INT_MAX))));
}

void SyncClient::Walk(bool interactive)
{
    queued_->Stop(); // a walk now stands in for the one queued
    if (!ClientOn(settings_))
        return;
    ++walk_;
    walking_ = true;
    interactive_ = interactive;
    lastBeganMs_ = monotonic_.Ms();
    reply_.reset();
    firstAnswer_.reset();
    witness_.reset();
    uncertaintyUsec_.reset();
    corrected_.reset();
    action_ = ClockAction{};
    entries_.Begin(ListedServers(settings_), port_, timeout_);
}

void SyncClient::DropWalk()
{
    if (refinement_.Running() && reply_) // its last probe went out before now
        entries_.Asked(reply_->server);
    refinement_.Stop();
    entries_.Stop();
    ++walk_;
    walking_ = false;
}

ClockSituation SyncClient::Situation(const Measurement &measured) const
{
    ClockSituation s;
    s.measured = measured;
    s.interactive = interactive_;
    s.slewInFlight = corrector_.SlewInFlight();
    s.slewUncertaintyUsec = corrector_.SlewUncertaintyUsec();
    s.offered = offered_;
    if (firstAnswer_)
        s.firstAnswer = firstAnswer_->measured;
    s.mayRefine = refine_.has_value();
    return s;
}

void SyncClient::OnAnswer(const EntryWalk::Answer &answer)
{
    // Decided before any clock change, whoever then makes it: the program
    // itself (running with the right) is held to the same rules as the
    // service. A readable reply ends the walk whatever the rules say of it:
    // asking on for a smaller answer would defeat them.
    const Reply reply{answer.server, Measurement::FromSample(answer.sample)};
    const ClockAction action = DecideClock(Situation(reply.measured));
    if (firstAnswer_) {
        witness_ = reply;
        Act(action, *firstAnswer_, nullptr);
        return;
    }
    if (action.kind == ClockAction::Kind::AskAnother) {
        firstAnswer_ = reply;
        entries_.Next();
        return;
    }
    if (action.kind == ClockAction::Kind::Refine) {
        reply_ = reply;
        single_ = answer.sample;
        const std::optional<OffsetEstimate> carried = corrector_.CarriedFor(answer.server);
        seeded_ = carried.has_value();
        const quint64 walk = walk_;
        refinement_.Begin(
            answer.address, port_, answer.sample, carried,
            [this, walk](const ProbePlan &plan) {
                if (walk == walk_)
                    OnRefined(plan);
            },
            *refine_);
        return;
    }
    Act(action, reply, &answer.sample);
}

void SyncClient::OnRefined(const ProbePlan &plan)
{
    entries_.Asked(reply_->server);
    const OffsetEstimate &estimate = plan.Estimate();
    corrector_.Keep(reply_->server, estimate, seeded_ && !plan.Seeded());
    Measurement refined = Measurement::FromEstimate(estimate, single_.arrivedUsec);
    const ClockAction action = DecideClock(Situation(refined));
    uncertaintyUsec_ = ShownBoundUsec(estimate, MovedBy(action).Usec());
    Act(action, Reply{reply_->server, refined}, nullptr);
}

ClockStep SyncClient::MovedBy(const ClockAction &action) const
{
    // A correction moves the clock by all of it; otherwise our slew underway
    // still takes it where that was heading.
    if (action.kind == ClockAction::Kind::Step || action.kind == ClockAction::Kind::Slew)
        return action.by;
    return corrector_.SlewInFlight();
}

void SyncClient::OnListDone()
{
    if (!firstAnswer_) {
        Finish(SyncOutcome::NoAnswer);
        return;
    }
    // No second server answered; every entry has been tried by now.
    ClockSituation s = Situation(firstAnswer_->measured);
    s.noSecondAnswer = true;
    s.listed = int(entries_.Tried().size());
    Act(DecideClock(s), *firstAnswer_, nullptr);
}

void SyncClient::Act(const ClockAction &action, const Reply &reply, const ClockSample *single)
{
    reply_ = reply;
    action_ = action;
    const bool moves = action.kind == ClockAction::Kind::Step || action.kind == ClockAction::Kind::Slew;
    OffsetEstimate once;
    if (single)
        once.Add(*single);
    // A reading finer or coarser than a whole second shows how far the clock
    // may lie from the server's time, as a refined one does.
    if (single && single->serverWidthUsec != 1'000'000 &&
        (moves || action.kind == ClockAction::Kind::LeaveAlone))
        uncertaintyUsec_ = ShownBoundUsec(once, MovedBy(action).Usec());
    const quint64 walk = walk_;
    const auto done = [this, walk](const ClockCorrector::Done &d) { OnCorrected(walk, d); };
    switch (action.kind) {
    case ClockAction::Kind::LeaveAlone:
        instant_ = clock_.LocalNow();
        Finish(SyncOutcome::InStep);
        return;
    case ClockAction::Kind::Step:
        if (single) // the next walk starts from this one reading
            corrector_.Keep(reply.server, once);
        corrector_.Step(reply.server, action.by, interactive_, done);
        return;
    case ClockAction::Kind::Slew:
        corrector_.Slew(action.by, reply.measured.UncertaintyUsec(), done);
        return;
    case ClockAction::Kind::Decline:
        if (action.reason == DeclineReason::TooLarge || action.reason == DeclineReason::Unconfirmed)
            offered_ = action.by; // what the notice will show
        Finish(action.reason == DeclineReason::TooLarge          ? SyncOutcome::TooLarge
                   : action.reason == DeclineReason::Implausible ? SyncOutcome::Implausible
                   : action.reason == DeclineReason::Disagreed   ? SyncOutcome::Disagreed
                   : action.reason == DeclineReason::Unconfirmed ? SyncOutcome::Unconfirmed
                                                                 : SyncOutcome::ClockNotSet);
        return;
    case ClockAction::Kind::AskAnother:
    case ClockAction::Kind::Refine:
        break; // taken by the caller
    }
}

void SyncClient::OnCorrected(quint64 walk, const ClockCorrector::Done &done)
{
    if (walk != walk_)
        return; // only a client going away drops a walk that is changing the clock
    corrected_ = done;
    Finish(done.outcome.result == ClockResult::Ok ? SyncOutcome::Stepped : SyncOutcome::ClockNotSet);
}

void SyncClient::Finish(SyncOutcome outcome)
{
    refinement_.Stop();
    if (outcome == SyncOutcome::Stepped || outcome == SyncOutcome::InStep)
        offered_.reset();
    const SyncRecord record = BuildRecord(outcome);
    entries_.Stop();
    walking_ = false;
    emit WalkEnded(record);
    if (interactiveNext_) {
        interactiveNext_ = false;
        lastUnscheduledMs_ = monotonic_.Ms();
        Walk(true);
    }
}

SyncRecord SyncClient::BuildRecord(SyncOutcome outcome) const
{
    SyncRecord r;
    r.outcome = outcome;
    r.interactive = interactive_ || (corrected_ && corrected_->interactive);
    r.tried = entries_.Tried();
    r.deadBattery = firstAnswer_.has_value();
    if (witness_) {
        r.witness = witness_->server;
        r.witnessStep = witness_->measured.offset;
    }
    r.uncertaintyUsec = uncertaintyUsec_;
    if (outcome != SyncOutcome::NoAnswer && reply_) {
        r.server = reply_->server;
        r.step = outcome == SyncOutcome::InStep ? ClockStep{} : action_.change;
    }
    switch (outcome) {
    case SyncOutcome::Stepped:
        r.instant = corrected_->instant;
        r.slewed = action_.kind == ClockAction::Kind::Slew;
        break;
    case SyncOutcome::InStep:
        r.instant = instant_;
        break;
    case SyncOutcome::Implausible:
    case SyncOutcome::Disagreed:
        r.refusal = outcome == SyncOutcome::Implausible ? ClockResult::Implausible : ClockResult::Ok;
        r.instant = QDateTime::fromMSecsSinceEpoch(reply_->measured.ServerUsec() / 1000);
        break;
    case SyncOutcome::ClockNotSet:
        r.refusal = corrected_ ? corrected_->outcome.result : ClockResult::BudgetSpent;
        r.detail = corrected_ ? corrected_->outcome.detail : QString();
        break;
    case SyncOutcome::TooLarge:
    case SyncOutcome::Unconfirmed:
    case SyncOutcome::NoAnswer:
        break;
    }
    r.when = clock_.LocalNow();
    return r;
}

} // namespace bw

#include "moc_SyncClient.cpp"

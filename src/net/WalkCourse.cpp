#include "WalkCourse.h"

namespace bw {

namespace {
bool Moves(const ClockAction &action)
{
    return action.kind == ClockAction::Kind::Step || action.kind == ClockAction::Kind::Slew;
}

SyncOutcome DeclinedAs(DeclineReason reason)
{
    switch (reason) {
    case DeclineReason::TooLarge:
        return SyncOutcome::TooLarge;
    case DeclineReason::Implausible:
        return SyncOutcome::Implausible;
    case DeclineReason::Disagreed:
        return SyncOutcome::Disagreed;
    case DeclineReason::Unconfirmed:
        return SyncOutcome::Unconfirmed;
    case DeclineReason::KeptElsewhere:
        return SyncOutcome::KeptElsewhere;
    case DeclineReason::BudgetSpent:
        break;
    }
    return SyncOutcome::ClockNotSet;
}
} // namespace

WalkCourse::WalkCourse(SystemClock &clock, MonotonicClock monotonic, ServerMemory &memory, Parts parts,
                       EntryWalk::List list, bool interactive, Events events)
    : clock_(clock), memory_(memory), refine_(list.refine), interactive_(interactive), port_(list.port),
      listed_(int(list.servers.size())), ended_(std::move(events.ended)),
      entries_(clock, parts.entries, memory, std::move(list),
               {std::move(events.entryStarted),
                [this](const EntryWalk::Answer &answer) { Answered(answer); }, [this] { ListDone(); }}),
      refinement_(clock, parts.refinement), corrector_(clock, std::move(monotonic), std::move(events.clock))
{
}

WalkCourse::~WalkCourse()
{
    if (refinement_.Running() && reply_) // its last probe went out before now
        memory_.Asked(reply_->server);
}

bool WalkCourse::AskWithConsent()
{
    if (!corrector_.AwaitsUnattendedStep())
        return false;
    corrector_.AskWithConsent();
    return true;
}

ClockSituation WalkCourse::Situation(const Measurement &measured)
{
    // Read afresh: the system's time service may have taken the clock back
    // while the walk ran.
    keeperSeen_ = keeper_ ? keeper_() : ClockKeeper::Us;
    ClockSituation s;
    s.keptElsewhere = KeptElsewhere(keeperSeen_) && !overruleKeeper_;
    s.measured = measured;
    s.interactive = interactive_;
    s.slewInFlight = memory_.SlewInFlight();
    s.slewUncertaintyUsec = memory_.SlewUncertaintyUsec();
    s.offered = memory_.Offered();
    if (firstAnswer_)
        s.firstAnswer = firstAnswer_->measured;
    s.mayRefine = refine_.has_value();
    return s;
}

void WalkCourse::Answered(const EntryWalk::Answer &answer)
{
    // Decided before any clock change, whoever then makes it: the program
    // itself (running with the right) is held to the same rules as the
    // service. A readable reply ends the walk whatever the rules say of it:
    // asking on for a smaller answer would defeat them.
    const WalkReply reply{answer.server, Measurement::FromSample(answer.sample)};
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
        const std::optional<OffsetEstimate> carried = memory_.CarriedFor(answer.server);
        seeded_ = carried.has_value();
        refinement_.Begin(
            answer.address, port_, answer.sample, carried,
            [this](const ProbePlan &plan) { OnRefined(plan); }, *refine_);
        return;
    }
    Act(action, reply, &answer.sample);
}

void WalkCourse::OnRefined(const ProbePlan &plan)
{
    memory_.Asked(reply_->server);
    const OffsetEstimate &estimate = plan.Estimate();
    memory_.Keep(reply_->server, estimate, seeded_ && !plan.Seeded());
    const Measurement refined = Measurement::FromEstimate(estimate, single_.arrivedUsec);
    const ClockAction action = DecideClock(Situation(refined));
    uncertaintyUsec_ = ShownBoundUsec(estimate, MovedBy(action).Usec());
    Act(action, WalkReply{reply_->server, refined}, nullptr);
}

ClockStep WalkCourse::MovedBy(const ClockAction &action) const
{
    // A correction moves the clock by all of it; otherwise our slew underway
    // still takes it where that was heading.
    return Moves(action) ? action.by : memory_.SlewInFlight();
}

void WalkCourse::ListDone()
{
    if (!firstAnswer_) {
        End(SyncOutcome::NoAnswer);
        return;
    }
    // No second server answered.
    ClockSituation s = Situation(firstAnswer_->measured);
    s.noSecondAnswer = true;
    s.listed = listed_;
    Act(DecideClock(s), *firstAnswer_, nullptr);
}

void WalkCourse::Act(const ClockAction &action, const WalkReply &reply, const ClockSample *single)
{
    reply_ = reply;
    action_ = action;
    OffsetEstimate once;
    if (single)
        once.Add(*single);
    // A reading finer or coarser than a whole second shows how far the clock
    // may lie from the server's time, as a refined one does.
    if (single && single->serverWidthUsec != 1'000'000 &&
        (Moves(action) || action.kind == ClockAction::Kind::LeaveAlone))
        uncertaintyUsec_ = ShownBoundUsec(once, MovedBy(action).Usec());
    switch (action.kind) {
    case ClockAction::Kind::LeaveAlone:
        foundRight_ = clock_.LocalNow();
        End(SyncOutcome::InStep);
        return;
    case ClockAction::Kind::Step:
        if (single) // the next walk starts from this one reading
            memory_.Keep(reply.server, once);
        corrector_.Step(
            reply.server, action.by, interactive_,
            [this, action](const ClockCorrector::Done &d) { Corrected(action, 0, d); }, uncertaintyUsec_);
        return;
    case ClockAction::Kind::Slew:
        corrector_.Slew(
            action.by,
            [this, action, uncertainty = reply.measured.UncertaintyUsec()](const ClockCorrector::Done &d) {
                Corrected(action, uncertainty, d);
            },
            uncertaintyUsec_);
        return;
    case ClockAction::Kind::Decline:
        if (action.reason == DeclineReason::TooLarge || action.reason == DeclineReason::Unconfirmed)
            memory_.Offer(action.by); // what the notice will show
        End(DeclinedAs(action.reason));
        return;
    case ClockAction::Kind::AskAnother:
    case ClockAction::Kind::Refine:
        break; // taken by the caller
    }
}

void WalkCourse::Corrected(const ClockAction &action, qint64 uncertaintyUsec, const ClockCorrector::Done &d)
{
    const bool made = d.outcome.result == ClockResult::Ok;
    if (made && action.kind == ClockAction::Kind::Step)
        memory_.Stepped(action.by);
    else if (made)
        memory_.Slewed(action.by, uncertaintyUsec);
    if (made && !d.outcome.kernelTold.isEmpty() && uncertaintyUsec_)
        memory_.KernelTold(*uncertaintyUsec_); // the esterror it was told is the bound
    corrected_ = WalkCorrection{d.outcome, d.interactive, d.instant};
    End(made ? SyncOutcome::Stepped : SyncOutcome::ClockNotSet);
}

void WalkCourse::End(SyncOutcome outcome)
{
    refinement_.Stop();
    entries_.Stop();
    if (outcome == SyncOutcome::Stepped || outcome == SyncOutcome::InStep)
        memory_.ClockRight();
    WalkFacts facts;
    facts.outcome = outcome;
    facts.interactive = interactive_;
    facts.reply = reply_;
    facts.action = action_;
    facts.deadBattery = firstAnswer_.has_value();
    facts.witness = witness_;
    facts.uncertaintyUsec = uncertaintyUsec_;
    facts.corrected = corrected_;
    facts.foundRight = foundRight_;
    facts.tried = entries_.Tried();
    facts.when = clock_.LocalNow();
    facts.keeper = keeperSeen_;
    ended_(facts);
}

} // namespace bw

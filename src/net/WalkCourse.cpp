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
    case DeclineReason::BudgetSpent:
        break;
    }
    return SyncOutcome::ClockNotSet;
}
} // namespace

WalkCourse::WalkCourse(SystemClock &clock, ClockCorrector &corrector, ServerRefinement::Parts refinement,
                       std::optional<ProbeLimits> refine, Events events)
    : clock_(clock), corrector_(corrector), refinement_(clock, std::move(refinement)), refine_(refine),
      events_(std::move(events))
{
}

void WalkCourse::Begin(bool interactive, quint16 port)
{
    refinement_.Stop();
    ++course_;
    interactive_ = interactive;
    port_ = port;
    reply_.reset();
    firstAnswer_.reset();
    witness_.reset();
    uncertaintyUsec_.reset();
    corrected_.reset();
    action_ = ClockAction{};
    seeded_ = false;
    foundRight_ = QDateTime();
}

void WalkCourse::Stop()
{
    if (refinement_.Running() && reply_) // its last probe went out before now
        events_.asked(reply_->server);
    refinement_.Stop();
    ++course_;
}

qint64 WalkCourse::FirstWaitMs(const QString &server) const
{
    return refine_ ? corrector_.FirstWaitMs(server, *refine_) : 0;
}

ClockSituation WalkCourse::Situation(const Measurement &measured) const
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
        events_.askAnother();
        return;
    }
    if (action.kind == ClockAction::Kind::Refine) {
        reply_ = reply;
        single_ = answer.sample;
        const std::optional<OffsetEstimate> carried = corrector_.CarriedFor(answer.server);
        seeded_ = carried.has_value();
        const quint64 course = course_;
        refinement_.Begin(
            answer.address, port_, answer.sample, carried,
            [this, course](const ProbePlan &plan) {
                if (course == course_)
                    OnRefined(plan);
            },
            *refine_);
        return;
    }
    Act(action, reply, &answer.sample);
}

void WalkCourse::OnRefined(const ProbePlan &plan)
{
    events_.asked(reply_->server);
    const OffsetEstimate &estimate = plan.Estimate();
    corrector_.Keep(reply_->server, estimate, seeded_ && !plan.Seeded());
    const Measurement refined = Measurement::FromEstimate(estimate, single_.arrivedUsec);
    const ClockAction action = DecideClock(Situation(refined));
    uncertaintyUsec_ = ShownBoundUsec(estimate, MovedBy(action).Usec());
    Act(action, WalkReply{reply_->server, refined}, nullptr);
}

ClockStep WalkCourse::MovedBy(const ClockAction &action) const
{
    // A correction moves the clock by all of it; otherwise our slew underway
    // still takes it where that was heading.
    return Moves(action) ? action.by : corrector_.SlewInFlight();
}

void WalkCourse::ListDone(int listed)
{
    if (!firstAnswer_) {
        End(SyncOutcome::NoAnswer);
        return;
    }
    // No second server answered.
    ClockSituation s = Situation(firstAnswer_->measured);
    s.noSecondAnswer = true;
    s.listed = listed;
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
    const quint64 course = course_;
    const auto done = [this, course](const ClockCorrector::Done &d) {
        if (course != course_)
            return; // only a client going away drops a walk that is changing the clock
        corrected_ = WalkCorrection{d.outcome, d.interactive, d.instant};
        End(d.outcome.result == ClockResult::Ok ? SyncOutcome::Stepped : SyncOutcome::ClockNotSet);
    };
    switch (action.kind) {
    case ClockAction::Kind::LeaveAlone:
        foundRight_ = clock_.LocalNow();
        End(SyncOutcome::InStep);
        return;
    case ClockAction::Kind::Step:
        if (single) // the next walk starts from this one reading
            corrector_.Keep(reply.server, once);
        corrector_.Step(reply.server, action.by, interactive_, done, uncertaintyUsec_);
        return;
    case ClockAction::Kind::Slew:
        corrector_.Slew(action.by, reply.measured.UncertaintyUsec(), done, uncertaintyUsec_);
        return;
    case ClockAction::Kind::Decline:
        if (action.reason == DeclineReason::TooLarge || action.reason == DeclineReason::Unconfirmed)
            offered_ = action.by; // what the notice will show
        End(DeclinedAs(action.reason));
        return;
    case ClockAction::Kind::AskAnother:
    case ClockAction::Kind::Refine:
        break; // taken by the caller
    }
}

void WalkCourse::End(SyncOutcome outcome)
{
    refinement_.Stop();
    ++course_;
    if (outcome == SyncOutcome::Stepped || outcome == SyncOutcome::InStep)
        offered_.reset();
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
    events_.ended(facts);
}

} // namespace bw

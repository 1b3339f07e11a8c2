/*
 * Turns the facts gathered during a walk into its record, in one pass that changes nothing else.
 * What does not depend on the outcome is copied first, then the deciding server and step, and last
 * the switch adds what belongs to the particular outcome. A field that no branch sets keeps the
 * default of SyncRecord.
 */
#include "WalkRecord.h"

namespace bw {

SyncRecord BuildRecord(const WalkFacts &f)
{
    SyncRecord r;
    r.outcome = f.outcome;
    r.when = f.when;
    // A walk nobody asked for still counts as interactive when its change went with the user's
    // consent.
    r.interactive = f.interactive || (f.corrected && f.corrected->interactive);
    r.tried = f.tried;
    r.deadBattery = f.deadBattery;
    if (f.witness) {
        r.witness = f.witness->server;
        r.witnessStep = f.witness->measured.offset;
    }
    r.uncertaintyUsec = f.uncertaintyUsec;
    if (f.outcome != SyncOutcome::NoAnswer && f.reply) {
        r.server = f.reply->server;
        // The action is passed over when the clock was in step, so the record shows an empty step.
        r.step = f.outcome == SyncOutcome::InStep ? ClockStep{} : f.action.change;
    }
    switch (f.outcome) {
    case SyncOutcome::Stepped:
        if (f.corrected) {
            r.instant = f.corrected->instant;
            r.kernelTold = f.corrected->outcome.kernelTold;
        }
        r.slewed = f.action.kind == ClockAction::Kind::Slew;
        break;
    case SyncOutcome::InStep:
        r.instant = f.foundRight;
        break;
    case SyncOutcome::Implausible:
    case SyncOutcome::Disagreed:
        r.refusal = f.outcome == SyncOutcome::Implausible ? ClockResult::Implausible : ClockResult::Ok;
        // The instant here is the server's, cut to whole milliseconds: 1500999 microseconds become
        // 1500.
        if (f.reply)
            r.instant = QDateTime::fromMSecsSinceEpoch(f.reply->measured.ServerUsec() / 1000);
        break;
    case SyncOutcome::ClockNotSet:
        // No answer from the clock: the decider held the change to today's allowance.
        r.refusal = f.corrected ? f.corrected->outcome.result : ClockResult::BudgetSpent;
        if (f.corrected)
            r.detail = f.corrected->outcome.detail;
        break;
    case SyncOutcome::KeptElsewhere:
        r.keeper = f.keeper;
        break;
    case SyncOutcome::TooLarge:
    case SyncOutcome::Unconfirmed:
    case SyncOutcome::NoAnswer:
        break;
    }
    return r;
}

} // namespace bw

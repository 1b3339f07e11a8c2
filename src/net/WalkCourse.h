#pragma once
#include "core/ClockDecider.h"
#include "core/SystemClock.h"
#include "core/WalkRecord.h"
#include "net/ClockCorrector.h"
#include "net/EntryWalk.h"
#include "net/ServerRefinement.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace bw {

// One walk's course from an entry's readable answer to its end: the decider
// says what becomes of the clock, which may be to refine the reading first
// or, on a dead clock, to hear another server; the corrector makes the
// change, and the walk ends with what it learnt on the way.
class WalkCourse {
public:
    struct Events {
        std::function<void()> askAnother;                 // go on with the next entry
        std::function<void(const QString &server)> asked; // a probe of ours went to `server`
        // The walk is over; the entries tried and the time are the caller's to add.
        std::function<void(const WalkFacts &facts)> ended;
    };

    // `refine`: how hard refinement may press a server; none: the first
    // reply alone decides, to the second.
    WalkCourse(SystemClock &clock, ClockCorrector &corrector, ServerRefinement::Parts refinement,
               std::optional<ProbeLimits> refine, Events events);

    // A new walk: nothing of the last one's course is kept. `overruleKeeper`:
    // the user let this walk change a clock another synchroniser keeps.
    void Begin(bool interactive, quint16 port, bool overruleKeeper = false);
    // Who keeps the clock, asked at every decision; none: this program.
    void SetKeeper(std::function<ClockKeeper()> keeper) { keeper_ = std::move(keeper); }
    void Answered(const EntryWalk::Answer &answer);
    // No entry is left to ask; `listed` were in the list.
    void ListDone(int listed);
    // The walk is dropped; whatever is still to come of it is ignored.
    void Stop();

    // How long to wait before asking `server` first (its predicted tick), in ms.
    qint64 FirstWaitMs(const QString &server) const;

private:
    void OnRefined(const ProbePlan &plan);
    void Act(const ClockAction &action, const WalkReply &reply, const ClockSample *single);
    // How far `action` leaves the clock moved from where it reads now.
    ClockStep MovedBy(const ClockAction &action) const;
    ClockSituation Situation(const Measurement &measured);
    void End(SyncOutcome outcome);

    SystemClock &clock_;
    ClockCorrector &corrector_;
    ServerRefinement refinement_;
    std::optional<ProbeLimits> refine_;
    Events events_;
    // The correction the last "too large" or "not confirmed" notice named,
    // until a walk sets the clock: "Update Now" takes no other. Outlives
    // the walk.
    std::optional<ClockStep> offered_;

    quint64 course_ = 0; // the current walk; an answer for another is stale
    bool interactive_ = false;
    bool overruleKeeper_ = false;
    std::function<ClockKeeper()> keeper_;
    ClockKeeper keeperSeen_ = ClockKeeper::Us; // at the walk's last decision
    quint16 port_ = 13;
    std::optional<WalkReply> reply_;       // the answer that decided
    std::optional<WalkReply> firstAnswer_; // a dead clock's first answer, awaiting a second
    std::optional<WalkReply> witness_;     // ... and the second
    std::optional<qint64> uncertaintyUsec_;
    ClockAction action_;
    ClockSample single_;  // the reading being refined
    bool seeded_ = false; // its refinement started from a carried estimate
    std::optional<WalkCorrection> corrected_;
    QDateTime foundRight_;
};

} // namespace bw

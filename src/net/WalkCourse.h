#pragma once
#include "core/ClockDecider.h"
#include "core/SystemClock.h"
#include "core/WalkRecord.h"
#include "net/ClockCorrector.h"
#include "net/EntryWalk.h"
#include "net/ServerMemory.h"
#include "net/ServerRefinement.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace bw {

// One walk, made when it starts and let go when it ends: it goes over the
// list (EntryWalk) until an entry gives a readable answer; the decider says
// what becomes of the clock, which may be to refine the reading first or,
// on a dead clock, to hear another server; the corrector makes the change,
// and the walk ends with what it learnt on the way. What outlives it is
// kept in the client's memory of its servers.
class WalkCourse {
public:
    // Lent by the client, used only while the walk runs.
    struct Parts {
        EntryWalk::Parts entries;
        ServerRefinement::Parts refinement;
    };
    struct Events {
        std::function<void(const QString &server)> entryStarted;
        ClockCorrector::Notices clock;
        // The walk is over, whatever the end was; nothing more comes of it.
        std::function<void(const WalkFacts &facts)> ended;
    };

    // `interactive`: the user asked for the walk. `list.refine`: how hard
    // refinement may press a server; none: the first reply alone decides,
    // to the second.
    WalkCourse(SystemClock &clock, MonotonicClock monotonic, ServerMemory &memory, Parts parts,
               EntryWalk::List list, bool interactive, Events events);
    // A walk let go before its end: a probe of its refinement went out.
    ~WalkCourse();
    WalkCourse(const WalkCourse &) = delete;
    WalkCourse &operator=(const WalkCourse &) = delete;

    // Who keeps the clock, asked at every decision; none: this program.
    // `overrule`: the user let this walk change a clock another
    // synchroniser keeps. Given before Start.
    void SetKeeper(std::function<ClockKeeper()> keeper, bool overrule)
    {
        keeper_ = std::move(keeper);
        overruleKeeper_ = overrule;
    }
    void Start() { entries_.Next(); }

    bool Interactive() const { return interactive_; }
    // An entry accepted and its reply is still awaited.
    bool Reading() const { return entries_.Reading(); }
    // A change of the clock awaits its answer.
    bool ChangingClock() const { return corrector_.Busy(); }
    // "Update Now" during the walk: a step refused for want of consent is
    // asked again with it. False when no step the user could consent to is awaited.
    bool AskWithConsent();

private:
    void Answered(const EntryWalk::Answer &answer);
    void ListDone();
    void OnRefined(const ProbePlan &plan);
    void Act(const ClockAction &action, const WalkReply &reply, const ClockSample *single);
    void Corrected(const ClockAction &action, qint64 uncertaintyUsec, const ClockCorrector::Done &done);
    // How far `action` leaves the clock moved from where it reads now.
    ClockStep MovedBy(const ClockAction &action) const;
    ClockSituation Situation(const Measurement &measured);
    void End(SyncOutcome outcome);

    SystemClock &clock_;
    ServerMemory &memory_;
    const std::optional<ProbeLimits> refine_;
    const bool interactive_;
    const quint16 port_;
    const int listed_;
    const std::function<void(const WalkFacts &)> ended_;
    EntryWalk entries_;
    ServerRefinement refinement_;
    ClockCorrector corrector_;

    bool overruleKeeper_ = false;
    std::function<ClockKeeper()> keeper_;
    ClockKeeper keeperSeen_ = ClockKeeper::Us; // at the walk's last decision
    std::optional<WalkReply> reply_;           // the answer that decided
    std::optional<WalkReply> firstAnswer_;     // a dead clock's first answer, awaiting a second
    std::optional<WalkReply> witness_;         // ... and the second
    std::optional<qint64> uncertaintyUsec_;
    ClockAction action_;
    ClockSample single_;  // the reading being refined
    bool seeded_ = false; // its refinement started from a carried estimate
    std::optional<WalkCorrection> corrected_;
    QDateTime foundRight_;
};

} // namespace bw

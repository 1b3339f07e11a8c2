#pragma once
#include "ClockPolicy.h"
#include "ClockStep.h"
#include "OffsetEstimate.h"

#include <QtGlobal>
#include <optional>

namespace bw {

// What a walk learnt of a server's clock, against the local clock as it
// reads now. `offset` is the correction to make; `lo`..`hi` (inclusive) are
// the offsets the measurement cannot tell from it: a clock whose offset lies
// in there reads the server's time as far as can be told.
struct Measurement {
    ClockStep offset;
    ClockStep lo;
    ClockStep hi;
    qint64 roundTripUsec = 0; // the largest among the readings, never below 0
    qint64 arrivedUsec = 0;   // the local clock when the (last) reply arrived
    // Several readings narrowed it; a single one is as wide as its span.
    bool refined = false;
    // The server may be asked again within the walk to narrow the reading.
    bool refinable = true;

    // The server's time at arrival: what a step would set the clock to then.
    qint64 ServerUsec() const { return arrivedUsec + offset.Usec(); }
    // How far the true offset may lie from `offset`.
    qint64 UncertaintyUsec() const;

    // One reading: the server named its second S (or a finer or wider span
    // of its clock) some time between the connection and the reply. The
    // correction aims at the middle of the span plus half the round trip;
    // the clock is right if it could have read the span when the server did.
    // A span wider than a second is not refinable.
    static Measurement FromSample(const ClockSample &sample);
    // Several readings of one server, as the estimate holds them; `nowUsec`
    // the local clock at the decision.
    static Measurement FromEstimate(const OffsetEstimate &estimate, qint64 nowUsec);
};

// Everything a decision depends on. Nothing here is read from a clock or a
// store: the caller gathers it, so the rule is the same in every test.
struct ClockSituation {
    Measurement measured;
    // The user asked for this walk (Update Now).
    bool interactive = false;
    // What a slew of ours still has to move the clock: it gets there anyway.
    // It was measured too: what it was off by cannot be told from what this
    // measurement is off by, up to both uncertainties.
    ClockStep slewInFlight;
    qint64 slewUncertaintyUsec = 0;
    // The correction the last "too large" notice named; "Update Now" takes
    // no other.
    std::optional<ClockStep> offered;
    // A clock before the release date: the first server's answer, which
    // this measurement (of another server) must confirm.
    std::optional<Measurement> firstAnswer;
    // ... or the list ended and no other entry answered: `firstAnswer` is
    // all there is (`measured` is not read), out of `listed` entries in the
    // list the walk began with.
    bool noSecondAnswer = false;
    int listed = 0;
    // The walk may refine a reading with more connections.
    bool mayRefine = false;
    // The unattended change still allowed today; none when the clock keeps
    // that count itself.
    std::optional<ClockStep> allowanceLeft;
    // Another synchroniser keeps the clock (and the user did not hand it to
    // this walk): nothing is changed, the reading is only reported.
    bool keptElsewhere = false;
};

enum class DeclineReason {
    TooLarge,      // more than the large-step limit on a walk nobody asked for
    Implausible,   // the server's time lies before the release date or from 2100 on
    Disagreed,     // two servers disagree on a clock that reads before the release date
    Unconfirmed,   // ... or no second server answered though the list holds others
    BudgetSpent,   // more than today's unattended allowance
    KeptElsewhere, // another synchroniser keeps the clock: `by` is how far it stands off
};

// The one answer to a measurement.
struct ClockAction {
    enum class Kind {
        LeaveAlone, // the clock reads the server's time (or will, once our slew ends)
        Slew,       // under half a second: run the clock a little fast or slow by `by`
        Step,       // set it at once by `by`
        Decline,    // `by` is what it would take; `reason` why it is not taken
        AskAnother, // a clock before the release date: the next server must agree first
        Refine,     // narrow the reading with more connections before deciding
    };
    Kind kind = Kind::LeaveAlone;
    ClockStep by;
    // How far the clock ends up from where it was heading: `by` less a slew
    // of ours still running, which the new slew replaces and a step cancels.
    ClockStep change;
    DeclineReason reason = DeclineReason::TooLarge;
    bool operator==(const ClockAction &) const = default;
};

// The whole rule, in this order: a server's time before the release date or
// from 2100 on is never taken; a first answer is confirmed by the second (or
// declined as a disagreement), and when no second answers it is taken only
// from a list of one entry (otherwise declined as unconfirmed); a reading
// worth narrowing is refined; a clock within the measurement (counting our
// slew underway) is left alone; the large-step limit holds on walks nobody
// asked for while the clock reads on or after the release date, and "Update
// Now" after a notice takes only what the notice named (within 5 s); an
// unattended change on a clock before the release date asks another server;
// the day's allowance; then under half a second is slewed and the rest
// stepped. While another synchroniser keeps the clock, whatever would have
// moved it or found it right is declined as kept elsewhere, with the
// offset measured; a server's time that would never be taken is still
// told as such, and a reading worth narrowing is still narrowed.
ClockAction DecideClock(const ClockSituation &situation);

// Two servers agree on a clock before the release date when their offsets
// lie within 2 s plus both round trips (measured against the same,
// unchanged local clock).
constexpr qint64 kAgreementUsec = 2LL * 1000000;
bool AnswersAgree(const Measurement &first, const Measurement &second);

// "Update Now" after a notice accepts a server that moved this far since.
constexpr qint64 kOfferSlackUsec = 5LL * 1000000;

} // namespace bw

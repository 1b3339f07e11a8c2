#pragma once
#include "ClockStep.h"

#include <QString>
#include <QtGlobal>

namespace bw {

// One server's answer, held against the local clock. All instants are
// microseconds since 1970-01-01 UTC as the local clock reads them.
struct ClockSample {
    // The server's reading: the start of the whole second its text names.
    qint64 serverSecondUtc = 0; // seconds since 1970-01-01 UTC
    // The local clock when the server could first have read its clock (the
    // connection was made: a daytime server answers the connection itself)
    // and when its reply arrived. The text was written somewhere in between.
    qint64 sentUsec = 0;
    qint64 arrivedUsec = 0;
    // The user asked for this walk (Update Now); start-up and the timer did not.
    bool interactive = false;
};

// What to do with the local clock after one reading, decided before any
// clock change.
struct ClockDecision {
    enum class Kind {
        NoStep,      // the clock already reads within the server's second: leave it
        Step,        // set it (large steps only when asked for or the clock is before the release date)
        TooLarge,    // more than the large-step limit on a walk nobody asked for: not taken
        Implausible, // the server's time lies before the release date or from 2100 on: never taken
    };
    Kind kind = Kind::NoStep;
    // How far the server's time is from the local clock: the middle of the
    // server's second plus half the round trip, minus the local clock at
    // arrival. Positive: the server is ahead and the clock would move forward.
    // Set for every kind, also for the ones that do not step.
    qint64 correctionUsec = 0;
    qint64 roundTripUsec = 0; // arrival minus sending, never below 0
    qint64 serverUsec = 0;    // the server's time at arrival, the instant offered

    // The step this decision takes or declines, forward positive.
    ClockStep Step() const { return ClockStep::Forward(correctionUsec); }
    // The server's time lies at or after the ceiling (2100), not before the
    // release date.
    bool BeyondCeiling() const;

    // The time to set the clock to at local instant `nowUsec` (read just
    // before the step, so time spent since the reply arrived is not lost).
    qint64 TargetAt(qint64 nowUsec) const { return nowUsec + correctionUsec; }
};

// The whole rule: implausible before all else, then no step when the clock
// at arrival lies in [server second, server second + 1 s + round trip), then
// the large-step limit, which holds only on walks nobody asked for and only
// while the local clock reads on or after the release date.
ClockDecision DecideClockStep(const ClockSample &sample);

// "Update Now" after a notice of a declined step takes what the notice
// showed, not whatever the server says by then: a step of an asked-for walk
// is held back (TooLarge, to be told anew) when it lies more than 5 s from
// `offeredUsec`, the correction the notice named, unless it is small enough
// to be taken without asking anyway. Other decisions pass unchanged.
constexpr qint64 kOfferSlackUsec = 5LL * 1000000;
ClockDecision HoldToOffer(const ClockDecision &decision, qint64 offeredUsec);

// A clock that reads before the release date takes no unattended change on
// one server's word: a second server is asked. They agree when their
// corrections lie within 2 s plus both round trips of each other (both are
// measured against the same, unchanged local clock).
constexpr qint64 kAgreementUsec = 2LL * 1000000;
bool AnswersAgree(const ClockDecision &first, const ClockDecision &second);

// A declined step up to this size may be taken with "Update Now"; beyond it
// the server's time looks wrong, and nothing invites the user to take it.
constexpr qint64 kMostInvitedUsec = 30LL * 86400 * 1000000;
bool InvitesUpdateNow(qint64 correctionUsec);

// How far the server's time lies from the local clock, in words:
// "3 h 12 min ahead" when the server is ahead (the clock is slow), "behind"
// when it is behind. Rounded to the smallest unit shown; units that come out
// 0 at the end are left off ("4 h ahead"). Under half a second: "0 s".
QString DescribeCorrection(qint64 correctionUsec, const QLocale &locale = QLocale());

} // namespace bw

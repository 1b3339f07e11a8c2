#include "ClockDecider.h"

#include "ClockRules.h"

#include <algorithm>
#include <limits>

namespace bw {

namespace {
// A first reading further off than this is stepped at once, unrefined: the
// next walk refines what is left.
constexpr qint64 kRefineBelowUsec = rules::kSlewLimitUsec + rules::kUsecPerSecond;

bool Within(const Measurement &m, ClockStep offset, qint64 slackUsec)
{
    const ClockStep slack = ClockStep::Forward(slackUsec);
    return m.lo - slack <= offset && offset <= m.hi + slack;
}

// a - b, or nothing when it does not fit.
std::optional<qint64> Apart(qint64 a, qint64 b)
{
    qint64 apart = 0;
    if (__builtin_sub_overflow(a, b, &apart) || apart == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return apart;
}

ClockAction Act(ClockAction::Kind kind, ClockStep by, ClockStep inFlight)
{
    return ClockAction{kind, by, by - inFlight, DeclineReason::TooLarge};
}

ClockAction Decline(DeclineReason reason, ClockStep by)
{
    return ClockAction{ClockAction::Kind::Decline, by, by, reason};
}

// Moves the clock by `by`, slewing what the rule book lets slew.
ClockAction Correct(ClockStep by, ClockStep inFlight)
{
    return Act(rules::SlewFits(by.Usec()) ? ClockAction::Kind::Slew : ClockAction::Kind::Step, by,
               inFlight);
}
} // namespace

qint64 Measurement::UncertaintyUsec() const
{
    return std::max((offset - lo).Usec(), (hi - offset).Usec());
}

Measurement Measurement::FromSample(const ClockSample &s)
{
    Measurement m;
    m.roundTripUsec = s.arrivedUsec > s.sentUsec ? s.arrivedUsec - s.sentUsec : 0;
    m.arrivedUsec = s.arrivedUsec;
    const qint64 from = s.ServerFromUsec();
    const qint64 width = std::max<qint64>(1, s.serverWidthUsec);
    // The text was read somewhere in that span (a second, or what its
    // fraction leaves) and reached us within the round trip; the middle of
    // both is the best guess.
    m.offset = ClockStep::Forward(from + width / 2 + m.roundTripUsec / 2 - s.arrivedUsec);
    // A clock that read anything from the span's start at arrival to its end
    // a round trip later could have read it when the server did.
    m.lo = ClockStep::Forward(from - s.arrivedUsec);
    m.hi = ClockStep::Forward(from + width + m.roundTripUsec - 1 - s.arrivedUsec);
    // A server that says it may be off by seconds cannot be narrowed to
    // milliseconds.
    m.refinable = width <= rules::kUsecPerSecond;
    return m;
}

Measurement Measurement::FromEstimate(const OffsetEstimate &e, qint64 nowUsec)
{
    Measurement m;
    m.offset = ClockStep::Forward(e.OffsetUsec());
    m.lo = m.offset - ClockStep::Forward(e.UncertaintyUsec());
    m.hi = m.offset + ClockStep::Forward(e.UncertaintyUsec());
    m.roundTripUsec = e.RoundTripUsec();
    m.arrivedUsec = nowUsec;
    m.refined = true;
    m.refinable = false;
    return m;
}

bool AnswersAgree(const Measurement &first, const Measurement &second)
{
    const std::optional<qint64> apart = Apart(first.offset.Usec(), second.offset.Usec());
    // Round trips are bounded by the entry's wait: no overflow here.
    return apart && std::llabs(*apart) <= kAgreementUsec + first.roundTripUsec + second.roundTripUsec;
}

namespace {
ClockAction DecideOwnClock(const ClockSituation &s)
{
    const Measurement &m = s.measured;
    const qint64 server = m.ServerUsec();
    const bool plausible = rules::Plausible(server);

    if (s.firstAnswer) {
        // The first answer's correction still holds: the local clock has not
        // been changed since it was measured.
        if (s.noSecondAnswer) {
            // With other servers listed, their silence may be someone on the
            // path dropping them so that one server's word sets the clock:
            // the user decides. A user who listed one server trusts it.
            if (s.listed > 1)
                return Decline(DeclineReason::Unconfirmed, s.firstAnswer->offset);
            return Act(ClockAction::Kind::Step, s.firstAnswer->offset, s.slewInFlight);
        }
        if (plausible && AnswersAgree(*s.firstAnswer, m))
            return Act(ClockAction::Kind::Step, s.firstAnswer->offset, s.slewInFlight);
        return Decline(DeclineReason::Disagreed, s.firstAnswer->offset);
    }
    if (!plausible)
        return Decline(DeclineReason::Implausible, m.offset);

    const bool right = Within(m, s.slewInFlight, s.slewUncertaintyUsec);
    const qint64 size = m.offset.Magnitude();
    const bool deadClock = rules::DeadBattery(m.arrivedUsec);
    const bool large = rules::LargeStep(m.offset.Usec());
    if (!right) {
        if (!s.interactive && large && !deadClock)
            return Decline(DeclineReason::TooLarge, m.offset);
        if (s.interactive && s.offered && large) {
            const std::optional<qint64> apart = Apart(m.offset.Usec(), s.offered->Usec());
            if (!apart || std::llabs(*apart) > kOfferSlackUsec)
                return Decline(DeclineReason::TooLarge, m.offset);
        }
        // Any time up to 2100 would be taken on one server's word.
        if (!s.interactive && deadClock)
            return Act(ClockAction::Kind::AskAnother, m.offset, s.slewInFlight);
    }
    if (s.mayRefine && !m.refined && m.refinable && (right || size < kRefineBelowUsec))
        return Act(ClockAction::Kind::Refine, m.offset, s.slewInFlight);
    if (right)
        return ClockAction{};
    const ClockAction act = Correct(m.offset, s.slewInFlight);
    if (!s.interactive && s.allowanceLeft && act.change.Magnitude() > s.allowanceLeft->Magnitude())
        return Decline(DeclineReason::BudgetSpent, m.offset);
    return act;
}
} // namespace

ClockAction DecideClock(const ClockSituation &s)
{
    const ClockAction own = DecideOwnClock(s);
    if (!s.keptElsewhere)
        return own;
    switch (own.kind) {
    case ClockAction::Kind::Refine:
        return own;
    case ClockAction::Kind::Decline:
        if (own.reason == DeclineReason::Implausible || own.reason == DeclineReason::Disagreed)
            return own;
        break;
    case ClockAction::Kind::LeaveAlone:
    case ClockAction::Kind::Slew:
    case ClockAction::Kind::Step:
    case ClockAction::Kind::AskAnother:
        break;
    }
    const ClockStep measured = s.firstAnswer ? s.firstAnswer->offset : s.measured.offset;
    return Decline(DeclineReason::KeptElsewhere, measured);
}

} // namespace bw

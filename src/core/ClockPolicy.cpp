#include "ClockPolicy.h"

#include "ReleaseFloor.h"
#include "Words.h"

#include <cstdlib>
#include <limits>

namespace bw {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;
constexpr qint64 kFloorUsec = BW_RELEASE_FLOOR_SECONDS * kUsecPerSecond;
constexpr qint64 kCeilingUsec = BW_CLOCK_CEILING_SECONDS * kUsecPerSecond;
constexpr qint64 kLargeUsec = BW_LARGE_STEP_SECONDS * kUsecPerSecond;
} // namespace

ClockDecision DecideClockStep(const ClockSample &s)
{
    ClockDecision d;
    d.roundTripUsec = s.arrivedUsec > s.sentUsec ? s.arrivedUsec - s.sentUsec : 0;
    const qint64 secondStart = s.serverSecondUtc * kUsecPerSecond;
    // The text was read somewhere in that second and reached us within the
    // round trip; the middle of both is the best guess, off by at most half
    // a second plus half the round trip.
    const qint64 target = secondStart + kUsecPerSecond / 2 + d.roundTripUsec / 2;
    d.correctionUsec = target - s.arrivedUsec;
    d.serverUsec = target;

    if (target < kFloorUsec || target >= kCeilingUsec) {
        d.kind = ClockDecision::Kind::Implausible;
    } else if (s.arrivedUsec >= secondStart &&
               s.arrivedUsec < secondStart + kUsecPerSecond + d.roundTripUsec) {
        // A clock that could have read the server's second when the server
        // did is right, as far as whole seconds can tell.
        d.kind = ClockDecision::Kind::NoStep;
    } else if (!s.interactive && std::llabs(d.correctionUsec) > kLargeUsec && s.arrivedUsec >= kFloorUsec) {
        d.kind = ClockDecision::Kind::TooLarge;
    } else {
        d.kind = ClockDecision::Kind::Step;
    }
    return d;
}

bool ClockDecision::BeyondCeiling() const
{
    return serverUsec >= kCeilingUsec;
}

QString DescribeCorrection(qint64 correctionUsec, const QLocale &locale)
{
    const qint64 magnitude = std::llabs(correctionUsec);
    const qint64 seconds = (magnitude + kUsecPerSecond / 2) / kUsecPerSecond;
    if (seconds == 0)
        return QStringLiteral("0 s");
    const QString size = WholeDuration(magnitude);
    return (correctionUsec > 0
                ? WordsFor(locale, "bw::ClockPolicy", QT_TRANSLATE_NOOP("bw::ClockPolicy", "%1 ahead"))
                : WordsFor(locale, "bw::ClockPolicy", QT_TRANSLATE_NOOP("bw::ClockPolicy", "%1 behind")))
        .arg(size);
}

bool InvitesUpdateNow(qint64 correctionUsec)
{
    return correctionUsec >= -kMostInvitedUsec && correctionUsec <= kMostInvitedUsec;
}

ClockDecision HoldToOffer(const ClockDecision &decision, qint64 offeredUsec)
{
    if (decision.kind != ClockDecision::Kind::Step)
        return decision;
    constexpr qint64 limit = BW_LARGE_STEP_SECONDS * 1000000;
    const qint64 c = decision.correctionUsec;
    if (c >= -limit && c <= limit)
        return decision;
    qint64 apart = 0;
    if (!__builtin_sub_overflow(c, offeredUsec, &apart) && apart >= -kOfferSlackUsec &&
        apart <= kOfferSlackUsec)
        return decision;
    ClockDecision held = decision;
    held.kind = ClockDecision::Kind::TooLarge;
    return held;
}

bool AnswersAgree(const ClockDecision &first, const ClockDecision &second)
{
    qint64 apart = 0;
    if (__builtin_sub_overflow(first.correctionUsec, second.correctionUsec, &apart) ||
        apart == std::numeric_limits<qint64>::min())
        return false;
    // Round trips are bounded by the entry's wait: no overflow here.
    const qint64 allowed = kAgreementUsec + first.roundTripUsec + second.roundTripUsec;
    return std::llabs(apart) <= allowed;
}

} // namespace bw

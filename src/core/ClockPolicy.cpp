/*
 * Puts a clock correction into words and tells whether it is small enough to invite the user to
 * update.
 */
#include "ClockPolicy.h"

#include "ClockStep.h"
#include "Words.h"

#include <algorithm>
#include <cstdlib>

namespace bw {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;
} // namespace

QString DescribeCorrection(qint64 correctionUsec, const QLocale &locale)
{
    const qint64 magnitude = std::llabs(correctionUsec);
    // Rounds to the nearest second: 499999 us gives "0 s" without a direction, 500000 us already
    // gets one.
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
    // Both limits are inclusive.
    return correctionUsec >= -kMostInvitedUsec && correctionUsec <= kMostInvitedUsec;
}

} // namespace bw

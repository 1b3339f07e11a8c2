/*
 * Puts a signed clock movement into words and reads the stored day count back into a movement.
 * Text picks the verb from the sign and takes the size from SizeText, which hands lengths of a
 * minute or more to WholeDuration.
 */
#include "ClockStep.h"

#include "Words.h"

#include <cmath>
#include <cstdlib>

namespace bw {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;
}

ClockStep ClockStep::FromLastDeltaDays(double days)
{
    // The minus sign undoes the one in LastDeltaDays: -0.5 days becomes 43200000000 microseconds
    // forward.
    return ClockStep(qint64(std::llround(-days * 86400.0 * 1e6)));
}

QString ClockStep::SizeText(const QLocale &locale) const
{
    const qint64 magnitude = std::llabs(usec_);
    if (magnitude >= 60 * kUsecPerSecond)
        return WholeDuration(magnitude);
    const double tenths = std::round(double(magnitude) / 1e5) / 10.0;
    return locale.toString(tenths, 'f', 1) + QStringLiteral(" s");
}

QString ClockStep::Text(const QLocale &locale) const
{
    // The limit is 50000 microseconds, where SizeText begins to round up to 0.1, so "moved forward
    // 0.0 s" never appears.
    if (std::llabs(usec_) < kUsecPerSecond / 20)
        return WordsFor(locale, "bw::ClockStep", QT_TRANSLATE_NOOP("bw::ClockStep", "not moved"));
    return (usec_ > 0
                ? WordsFor(locale, "bw::ClockStep", QT_TRANSLATE_NOOP("bw::ClockStep", "moved forward %1"))
                : WordsFor(locale, "bw::ClockStep", QT_TRANSLATE_NOOP("bw::ClockStep", "moved back %1")))
        .arg(SizeText(locale));
}

QString WholeDuration(qint64 usec)
{
    // Half a second is added before the division, so 1500000 gives 2 s and 1499999 gives 1 s.
    const qint64 seconds = (std::llabs(usec) + kUsecPerSecond / 2) / kUsecPerSecond;
    const auto pair = [](qint64 major, const char *majorUnit, qint64 minor, const char *minorUnit) {
        QString text = QString::number(major) + u' ' + QLatin1String(majorUnit);
        if (minor != 0)
            text += u' ' + QString::number(minor) + u' ' + QLatin1String(minorUnit);
        return text;
    };
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" s");
    if (seconds < 3600)
        return pair(seconds / 60, "min", seconds % 60, "s");
    // Rounded to the minute first: what rounds to a whole day reads as one.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 24 * 60)
        return pair(minutes / 60, "h", minutes % 60, "min");
    // Hours come from the seconds, not the rounded minutes: 86370 s makes 1440 minutes, then 24
    // hours, hence "1 d".
    const qint64 hours = (seconds + 1800) / 3600;
    return pair(hours / 24, "d", hours % 24, "h");
}

} // namespace bw

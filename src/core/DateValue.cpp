/*
 * Converts dates and times to and from a single count of days, and that count to and from locale
 * text. The whole part is the day and the size of the fraction is the time of day, on both sides
 * of the epoch. DateTimeText and ParseDateTime share the formats built by TimeFormat and
 * DateFormat, which lets the second read what the first wrote. Both fall back on the plain number
 * form when no date fits.
 */
#include "DateValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace bw::DateValue {
namespace {

const QDate &Epoch()
{
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

// The locale's long time format without its time-zone part: the store keeps
// local wall-clock times, and the zone name would not read back.
QString TimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        // Outside quotes a t stands for the time zone; inside them it is literal text and stays.
        // The space left behind goes with simplified() below.
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

// The locale's short date format with the year in full, so that a date
// written today reads back in the same century.
QString DateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Without this test a format that already has "yyyy" would end up with eight letters, since
    // each "yy" in it is replaced.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

double FromDateTime(const QDateTime &dt)
{
    const qint64 days = Epoch().daysTo(dt.date());
    const QTime t = dt.time();
    // The integer division drops the milliseconds before the fraction is formed: 12:00:00.900
    // counts as 43200 seconds, or 0.5.
    const double frac = (t.msecsSinceStartOfDay() / 1000) / SecondsPerDay;
    // Before the epoch the fraction still counts forward from the day's start.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

double FromTime(const QTime &t)
{
    return (t.msecsSinceStartOfDay() / 1000) / SecondsPerDay;
}

QDateTime ToDateTime(double value)
{
    // NaN, infinities and values more than 3000000 days from the epoch give an invalid QDateTime,
    // which also keeps the casts below in range. Callers must check isValid().
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return {};
    const double whole = std::trunc(value);
    // The fraction loses its sign here, matching FromDateTime: -1.5 is day -1 at noon, 29 December
    // 1899 12:00.
    const double frac = std::fabs(value - whole);
    auto secs = static_cast<qint64>(std::llround(frac * SecondsPerDay));
    QDate date = Epoch().addDays(static_cast<qint64>(whole));
    // Rounding can reach a full day: 1.999999 leaves 86399.9 seconds, which become 86400. QTime
    // would wrap that to midnight of the same day, so the date has to move on first.
    if (secs >= 86400) {
        date = date.addDays(1);
        secs -= 86400;
    }
    return QDateTime(date, QTime(0, 0).addSecs(static_cast<int>(secs)));
}

bool HasDate(double value)
{
    return std::trunc(value) != 0.0;
}

bool HasTime(double value)
{
    // Judged after rounding to the second: 1.000001 is less than a tenth of a second past midnight
    // and counts as having no time.
    const QDateTime dt = ToDateTime(value);
    return dt.isValid() && dt.time() != QTime(0, 0);
}

QString NumberText(double value, const QLocale &locale)
{
    // Negative zero is caught here too, so it never shows a sign.
    if (value == 0.0 || !std::isfinite(value))
        return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value); // 15 significant digits, rounded
    const char *p = buf;
    QString sign;
    if (*p == '-') {
        sign = QStringLiteral("-");
        ++p;
    }
    QString digits;
    // Only digits are collected, so whichever decimal point snprintf wrote is skipped. 1500 gives
    // "150000000000000" and stops at the e with exponent 3.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += QLatin1Char(*p);
    const int exponent = std::atoi(p + 1);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    const QString point = locale.decimalPoint();

    if (exponent < -4 || exponent >= 15) {
        QString mantissa = digits.left(1);
        if (digits.size() > 1)
            mantissa += point + digits.mid(1);
        const QString exp = QString::number(std::abs(exponent)).rightJustified(2, u'0');
        return sign + mantissa + QStringLiteral("E") + (exponent < 0 ? u'-' : u'+') + exp;
    }
    // 0.00025 has digits "25" and exponent -4, so three zeros go between the point and the digits.
    if (exponent < 0)
        return sign + QStringLiteral("0") + point + QString(-exponent - 1, u'0') + digits;
    // The exponent tells how many digits stand before the point. For 1500 the digits were cut to
    // "15", so two zeros are put back.
    QString intPart = digits.left(exponent + 1);
    if (intPart.size() < exponent + 1)
        intPart += QString(exponent + 1 - intPart.size(), u'0');
    const QString fracPart = digits.mid(exponent + 1);
    return sign + intPart + (fracPart.isEmpty() ? QString() : point + fracPart);
}

std::optional<double> ParseNumber(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    QString c = t;
    // A number in C form, such as 1.5 where the locale writes a comma, holds nothing to replace
    // and is read as it stands.
    c.replace(locale.decimalPoint(), QStringLiteral("."));
    double v = QLocale::c().toDouble(c, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString DateTimeText(double value, const QLocale &locale)
{
    const QDateTime dt = ToDateTime(value);
    if (!dt.isValid())
        return NumberText(value, locale);
    const QString time = locale.toString(dt.time(), TimeFormat(locale));
    if (!HasDate(value))
        return time;
    const QString date = locale.toString(dt.date(), DateFormat(locale));
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + time;
}

std::optional<double> ParseDateTime(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QString tf = TimeFormat(locale);
    const QString df = DateFormat(locale);
    // The whole text must match a format, so a date followed by a time fails here and goes on to
    // the attempts below.
    for (const QString &f : {tf, QStringLiteral("H:mm:ss"), QStringLiteral("HH:mm:ss")}) {
        const QTime time = locale.toTime(t, f);
        if (time.isValid())
            return FromTime(time);
    }
    const QDateTime dt = locale.toDateTime(t, df + u' ' + tf);
    if (dt.isValid())
        return FromDateTime(dt);
    const QDate date = locale.toDate(t, df);
    if (date.isValid())
        return FromDateTime(QDateTime(date, QTime(0, 0)));
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid())
        return FromDateTime(iso);
    // A bare number is a date-time value too.
    return ParseNumber(t, locale);
}

} // namespace bw::DateValue

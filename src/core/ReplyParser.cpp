#include "ReplyParser.h"

#include "ReleaseFloor.h"

#include <QRegularExpression>
#include <array>

namespace bw {

namespace {

// Spaces only: a tab, CR or LF left in a window makes the text unreadable, as
// it should.
QString TrimSpaces(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

bool AllDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthNumber(const QString &name)
{
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (name.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

// Replies are bytes; each one counts as one character, so positions are the
// same whatever the bytes are.
QString Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// Two digits name a year within 50 years before and 49 after the pivot's.
int PlaceTwoDigitYear(int twoDigits, const QDate &pivot)
{
    const int base = pivot.year() - 50;
    return base + ((twoDigits - base) % 100 + 100) % 100;
}

// A reading only when the date and time exist (and, in local time, the
// machine's clock can show them).
std::optional<DaytimeReading> Checked(const DaytimeReading &r)
{
    if (!r.date.isValid() || !r.time.isValid() || !r.DateTime().isValid())
        return std::nullopt;
    return r;
}

// "+01:00", "+0100", "+01" -> seconds east of UTC.
int NumericOffset(const QString &sign, const QString &hours, const QString &minutes)
{
    const int seconds = hours.toInt() * 3600 + minutes.toInt() * 60;
    return sign == u"-" ? -seconds : seconds;
}

// The year of a positional reply when it is written in four digits at the
// end ("... 18:49:24 1999").
std::optional<int> FourDigitYear(const QString &text)
{
    const qsizetype L = text.size();
    if (L < 5 || text.at(L - 5) != u' ' || !AllDigits(text.mid(L - 4)))
        return std::nullopt;
    return text.mid(L - 4).toInt();
}

} // namespace

QDateTime DaytimeReading::DateTime() const
{
    if (utcOffsetSeconds)
        return QDateTime(date, time, Qt::OffsetFromUTC, *utcOffsetSeconds);
    return QDateTime(date, time, Qt::LocalTime);
}

QDate CenturyPivot(const QDate &today)
{
    static const QDate floor = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS, Qt::UTC).date();
    return today.isValid() && today > floor ? today : floor;
}

QByteArray CutLineEnd(const QByteArray &reply)
{
    if (reply.size() == 26)
        return reply.left(24);
    return StripLineEnd(reply);
}

QByteArray StripLineEnd(const QByteArray &reply)
{
    if (reply.endsWith("\r\n"))
        return reply.chopped(2);
    if (reply.endsWith('\n') || reply.endsWith('\r'))
        return reply.chopped(1);
    return reply;
}

DaytimeTexts ParseDaytimeReply(const QByteArray &bytes)
{
    const QString text = Text(bytes);
    const qsizetype L = text.size();
    // The time window starts at L-13: anything shorter has no time in it,
    // and the month and day windows would reach into the time.
    if (L < 14)
        return {};

    const QString month = TrimSpaces(text.mid(3, 4));
    const QString day = TrimSpaces(text.mid(7, 3));
    const QString yearText = TrimSpaces(text.mid(L - 2, 2));
    DaytimeTexts out;
    if (AllDigits(yearText))
        out.date = TrimSpaces(month + u'/' + day + u'/' + QString::number(yearText.toInt()));
    out.time = TrimSpaces(text.mid(L - 14, 9));
    return out;
}

std::optional<QDate> DateFromText(const QString &dateText, const QDate &pivot)
{
    const QStringList parts = dateText.split(u'/');
    if (parts.size() != 3 || !pivot.isValid())
        return std::nullopt;
    const int month = parts[0].size() == 3 ? MonthNumber(parts[0]) : 0;
    const QString &dayText = parts[1];
    const QString &yearText = parts[2];
    if (month == 0 || dayText.size() > 2 || !AllDigits(dayText) || yearText.size() > 2 ||
        !AllDigits(yearText))
        return std::nullopt;

    const QDate date(PlaceTwoDigitYear(yearText.toInt(), pivot), month, dayText.toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> TimeFromText(const QString &timeText)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2}):([0-9]{2})\\z"));
    const auto m = form.match(timeText);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!t.isValid())
        return std::nullopt;
    return t;
}

std::optional<DaytimeReading> ReadOwnForm(const QByteArray &reply)
{
    // Our own server's names, and the plain three-letter ones beside them.
    static const QRegularExpression form(QStringLiteral(
        "^(?:Sun|Mon|Tue|Wed|Thu|Thur|Fri|Sat) "
        "(Jan|Feb|Mar|Apr|May|Jun|June|Jul|July|Aug|Sep|Sept|Oct|Nov|Dec) "
        "([1-9]|[12][0-9]|3[01]) ([0-9]|1[0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) ([0-9]{4})\\z"));
    const auto m = form.match(Text(StripLineEnd(reply)));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(6).toInt(), MonthNumber(m.captured(1).left(3)), m.captured(2).toInt());
    const QTime time(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    return Checked({date, time, std::nullopt});
}

std::optional<DaytimeReading> ReadNistForm(const QByteArray &reply)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:\\r\\n|\\n|\\r)?([0-9]{5}) ([0-9]{2})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) "
        "[0-9]{2} [0-9] [0-9] +[0-9]{1,4}(?:\\.[0-9])? UTC\\(NIST\\) [*#][ \\r\\n]*\\z"));
    const auto m = form.match(Text(reply));
    if (!m.hasMatch())
        return std::nullopt;

    // The modified Julian day carries the century; the two-digit date must
    // agree with it, or the line is not what it claims to be.
    const QDate date = QDate::fromJulianDay(m.captured(1).toLongLong() + 2400001);
    if (!date.isValid() || date.year() % 100 != m.captured(2).toInt() ||
        date.month() != m.captured(3).toInt() || date.day() != m.captured(4).toInt())
        return std::nullopt;
    const QTime time(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
    return Checked({date, time, 0});
}

std::optional<DaytimeReading> ReadIsoForm(const QByteArray &reply)
{
    static const QRegularExpression form(QStringLiteral(
        "^[ \\t\\r\\n]*([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})"
        "(?:[.,][0-9]+)?(?:([Zz])|([+-])([01][0-9]|2[0-3])(?::?([0-5][0-9]))?)[ \\t\\r\\n]*\\z"));
    const auto m = form.match(Text(reply));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    const int offset = m.capturedLength(7) ? 0
                                           : NumericOffset(m.captured(8), m.captured(9), m.captured(10));
    return Checked({date, time, offset});
}

std::optional<DaytimeReading> ReadMailForm(const QByteArray &reply, const QDate &pivot)
{
    // Folding white space is spaces and tabs; a line end may follow.
    static const QRegularExpression form(
        QStringLiteral("^[ \\t\\r\\n]*(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun)[ \\t]*,[ \\t]*)?"
                       "([0-9]{1,2})[ \\t]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[ \\t]+"
                       "([0-9]{4}|[0-9]{2})[ \\t]+([0-9]{2}):([0-9]{2}):([0-9]{2})[ \\t]+"
                       "(?:([+-])([01][0-9]|2[0-3])([0-5][0-9])|(UTC|UT|GMT|[ECMP][SD]T))"
                       "(?:[ \\t]*\\([^()\\r\\n]*\\))?[ \\t\\r\\n]*\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(Text(reply));
    if (!m.hasMatch() || !pivot.isValid())
        return std::nullopt;

    const QString yearText = m.captured(3);
    const int year = yearText.size() == 4 ? yearText.toInt() : PlaceTwoDigitYear(yearText.toInt(), pivot);
    const QDate date(year, MonthNumber(m.captured(2)), m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());

    int offset = 0;
    const QString name = m.captured(10).toUpper();
    if (name.isEmpty()) {
        offset = NumericOffset(m.captured(7), m.captured(8), m.captured(9));
    } else if (name.size() == 3 && name.endsWith(u"T") && name != u"UTC" && name != u"GMT") {
        // Eastern, Central, Mountain, Pacific: standard time 5 to 8 hours
        // behind UTC, daylight time one hour less.
        const int standard = 5 + int(QStringLiteral("ECMP").indexOf(name.at(0)));
        offset = -(standard - (name.at(1) == u'D' ? 1 : 0)) * 3600;
    }
    return Checked({date, time, offset});
}

std::optional<DaytimeReading> ReadDaytimeReply(const QByteArray &reply, const QDate &today)
{
    const QDate pivot = CenturyPivot(today);
    if (auto iso = ReadIsoForm(reply))
        return iso;
    if (auto mail = ReadMailForm(reply, pivot))
        return mail;

    const QByteArray cut = CutLineEnd(reply);
    const DaytimeTexts texts = ParseDaytimeReply(cut);
    // A year written in full is taken as written: centring the window on it
    // gives back exactly that year, leap days included.
    const auto fullYear = FourDigitYear(Text(cut));
    const auto date = DateFromText(texts.date, fullYear ? QDate(*fullYear, 7, 1) : pivot);
    const auto time = TimeFromText(texts.time);
    if (date && time)
        if (auto positional = Checked({*date, *time, std::nullopt}))
            return positional;
    if (auto own = ReadOwnForm(reply))
        return own;
    return ReadNistForm(reply);
}

} // namespace bw

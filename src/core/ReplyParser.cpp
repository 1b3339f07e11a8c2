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

// Hours, minutes and seconds as written; second 60, a leap second, is read
// as the last second of its minute.
QTime ClockTime(int h, int m, int sec, bool &leapSecond)
{
    leapSecond = sec == 60;
    return QTime(h, m, leapSecond ? 59 : sec);
}

// ".987" -> 987000 us, worth 1000 us in its last digit. Digits past the
// microsecond are dropped.
void TakeFraction(const QString &digits, DaytimeReading &r)
{
    if (digits.isEmpty())
        return;
    const QString kept = digits.left(6);
    qint64 worth = 1'000'000;
    for (qsizetype i = 0; i < kept.size(); ++i)
        worth /= 10;
    r.fractionUsec = kept.toLongLong() * worth;
    r.resolutionUsec = worth;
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

qint64 NistStatus::ToleranceUsec() const
{
    switch (health) {
    case 1:
        return 5'000'000;
    case 4:
        return 1'000'000;
    default:
        return 0;
    }
}

qint64 NistStatus::LeapAtUsec(const QDateTime &utc) const
{
    if ((leap != 1 && leap != 2) || !utc.isValid())
        return 0;
    const QDate day = utc.toUTC().date();
    const QDateTime start(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::UTC);
    const QDateTime leapAt = utc.toUTC() < start.addSecs(10) ? start : start.addMonths(1);
    return leapAt.toMSecsSinceEpoch() * 1000;
}

qint64 DaytimeReading::ServerFromUsec() const
{
    const qint64 tolerance = nist ? nist->ToleranceUsec() : 0;
    const qint64 advance = nist ? nist->advanceUsec : 0;
    return UtcSeconds() * 1'000'000 + fractionUsec - advance - tolerance;
}

qint64 DaytimeReading::ServerWidthUsec() const
{
    return resolutionUsec + 2 * (nist ? nist->ToleranceUsec() : 0);
}

ClockSample SampleOf(const DaytimeReading &r, qint64 sentUsec, qint64 arrivedUsec, bool interactive)
{
    ClockSample s;
    s.serverSecondUtc = r.UtcSeconds();
    s.serverPartUsec = r.ServerFromUsec() - s.serverSecondUtc * 1'000'000;
    s.serverWidthUsec = r.ServerWidthUsec();
    s.leapAtUsec = r.nist ? r.nist->LeapAtUsec(r.DateTime()) : 0;
    s.sentUsec = sentUsec;
    s.arrivedUsec = arrivedUsec;
    s.interactive = interactive;
    return s;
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
    bool leapSecond = false;
    const auto t = TimeFromText(timeText, leapSecond);
    if (leapSecond)
        return std::nullopt;
    return t;
}

std::optional<QTime> TimeFromText(const QString &timeText, bool &leapSecond)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2}):([0-9]{2})\\z"));
    leapSecond = false;
    const auto m = form.match(timeText);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime t = ClockTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                              leapSecond);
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
        "([1-9]|[12][0-9]|3[01]) ([0-9]|1[0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]|60) ([0-9]{4})\\z"));
    const auto m = form.match(Text(StripLineEnd(reply)));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(6).toInt(), MonthNumber(m.captured(1).left(3)), m.captured(2).toInt());
    DaytimeReading r{date, {}, std::nullopt};
    r.time = ClockTime(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(), r.leapSecond);
    return Checked(r);
}

std::optional<DaytimeReading> ReadNistForm(const QByteArray &reply)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:\\r\\n|\\n|\\r)?([0-9]{5}) ([0-9]{2})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) "
        "([0-9]{2}) ([0-9]) ([0-9]) +([0-9]{1,4})(?:\\.([0-9]))? UTC\\(NIST\\) [*#][ \\r\\n]*\\z"));
    const auto m = form.match(Text(reply));
    if (!m.hasMatch())
        return std::nullopt;

    // The modified Julian day carries the century; the two-digit date must
    // agree with it, or the line is not what it claims to be.
    const QDate date = QDate::fromJulianDay(m.captured(1).toLongLong() + 2400001);
    if (!date.isValid() || date.year() % 100 != m.captured(2).toInt() ||
        date.month() != m.captured(3).toInt() || date.day() != m.captured(4).toInt())
        return std::nullopt;
    DaytimeReading r{date, {}, 0};
    r.time = ClockTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt(), r.leapSecond);
    NistStatus status;
    status.daylight = m.captured(8).toInt();
    status.leap = m.captured(9).toInt();
    status.health = m.captured(10).toInt();
    // Milliseconds with one decimal: "50.0", "594.7".
    status.advanceUsec = m.captured(11).toLongLong() * 1000 + m.captured(12).toLongLong() * 100;
    r.nist = status;
    return Checked(r);
}

std::optional<DaytimeReading> ReadIsoForm(const QByteArray &reply)
{
    static const QRegularExpression form(QStringLiteral(
        "^[ \\t\\r\\n]*([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})"
        "(?:[.,]([0-9]+))?(?:([Zz])|([+-])([01][0-9]|2[0-3])(?::?([0-5][0-9]))?)[ \\t\\r\\n]*\\z"));
    const auto m = form.match(Text(reply));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int offset = m.capturedLength(8) ? 0
                                           : NumericOffset(m.captured(9), m.captured(10), m.captured(11));
    DaytimeReading r{date, {}, offset};
    r.time = ClockTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), r.leapSecond);
    TakeFraction(m.captured(7), r);
    return Checked(r);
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
    bool leapSecond = false;
    const QTime time = ClockTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                                 leapSecond);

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
    DaytimeReading r{date, time, offset};
    r.leapSecond = leapSecond;
    return Checked(r);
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
    bool leapSecond = false;
    const auto time = TimeFromText(texts.time, leapSecond);
    if (date && time) {
        DaytimeReading positional{*date, *time, std::nullopt};
        positional.leapSecond = leapSecond;
        if (auto checked = Checked(positional))
            return checked;
    }
    if (auto own = ReadOwnForm(reply))
        return own;
    return ReadNistForm(reply);
}

} // namespace bw

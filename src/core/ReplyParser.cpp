#include "ReplyParser.h"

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
QString Text(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

QByteArray CutLineEnd(const QByteArray &reply)
{
    return reply.size() == 26 ? reply.left(24) : reply;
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

std::optional<QDate> DateFromText(const QString &dateText, const QDate &today)
{
    const QStringList parts = dateText.split(u'/');
    if (parts.size() != 3 || !today.isValid())
        return std::nullopt;
    const int month = parts[0].size() == 3 ? MonthNumber(parts[0]) : 0;
    const QString &dayText = parts[1];
    const QString &yearText = parts[2];
    if (month == 0 || dayText.size() > 2 || !AllDigits(dayText) || yearText.size() > 2 ||
        !AllDigits(yearText))
        return std::nullopt;

    // Two digits name a year within 50 years either side of today.
    const int base = today.year() - 50;
    const int year = base + ((yearText.toInt() - base) % 100 + 100) % 100;
    const QDate date(year, month, dayText.toInt());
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
    const auto m = form.match(Text(reply));
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(6).toInt(), MonthNumber(m.captured(1).left(3)),
                     m.captured(2).toInt());
    const QTime time(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DaytimeReading{date, time};
}

std::optional<DaytimeReading> ReadNistForm(const QByteArray &reply)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\n?([0-9]{5}) ([0-9]{2})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) "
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
    if (!time.isValid())
        return std::nullopt;

    const QDateTime local = QDateTime(date, time, Qt::UTC).toLocalTime();
    if (!local.isValid())
        return std::nullopt;
    return DaytimeReading{local.date(), local.time()};
}

std::optional<DaytimeReading> ReadDaytimeReply(const QByteArray &reply, const QDate &today)
{
    const DaytimeTexts texts = ParseDaytimeReply(CutLineEnd(reply));
    const auto date = DateFromText(texts.date, today);
    const auto time = TimeFromText(texts.time);
    if (date && time)
        return DaytimeReading{*date, *time};
    if (auto own = ReadOwnForm(reply))
        return own;
    return ReadNistForm(reply);
}

} // namespace bw

/*
 * Formats the daytime reply into a caller's buffer. Every route ends in DaytimeBytesFor, where
 * each Put helper writes at the given position and returns the next free one. No terminating zero
 * is written, so the returned length is the only mark of the end. DaytimeTextCache keeps the last
 * text and its second without a lock, so one instance must not be used by two threads at once.
 */
#include "core/DaytimeText.h"

#include <cstring>

namespace bw::mdlDate {
namespace {

constexpr const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
constexpr const char *kMonths[] = {"Jan",  "Feb", "Mar",  "Apr", "May", "June",
                                   "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

const char *DayNameText(int number)
{
    return number >= 1 && number <= 7 ? kDays[number - 1] : "";
}

const char *MonthNameText(int number)
{
    return number >= 1 && number <= 12 ? kMonths[number - 1] : "";
}

char *PutText(char *out, const char *text)
{
    const size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// Plain decimal digits, no sign: a year before year 1 cannot be written
// without one, so its magnitude is written.
char *PutNumber(char *out, long long value)
{
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude does
    // not fit the signed type.
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied in reverse below. The body runs at least once,
    // so 0 is written as "0".
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char *PutTwoDigits(char *out, int value)
{
    *out++ = char('0' + value / 10 % 10);
    *out++ = char('0' + value % 10);
    return out;
}

} // namespace

QString DayName(qint16 number)
{
    return QString::fromLatin1(DayNameText(number));
}

QString MonthName(qint16 number)
{
    return QString::fromLatin1(MonthNameText(number));
}

int DaytimeBytesFor(const QDate &date, const QTime &time, char *buf)
{
    // QDate counts the week from Monday (1) to Sunday (7); the table from Sunday.
    const int weekday = date.isValid() ? date.dayOfWeek() % 7 + 1 : 0;
    char *p = buf;
    // Sunday, 7 in QDate, becomes 7 % 7 + 1 = 1. An invalid date has weekday and month 0, which
    // give empty names, though the spaces are still written.
    p = PutText(p, DayNameText(weekday));
    *p++ = ' ';
    p = PutText(p, MonthNameText(date.month()));
    *p++ = ' ';
    p = PutNumber(p, date.day());
    *p++ = ' ';
    // The parts of an invalid QTime read as -1, which PutTwoDigits would turn into a character
    // that is no digit; zeros are written instead.
    const bool validTime = time.isValid();
    p = PutNumber(p, validTime ? time.hour() : 0);
    *p++ = ':';
    p = PutTwoDigits(p, validTime ? time.minute() : 0);
    *p++ = ':';
    p = PutTwoDigits(p, validTime ? time.second() : 0);
    *p++ = ' ';
    p = PutNumber(p, date.year());
    return int(p - buf);
}

QString DaytimeTextFor(const QDate &date, const QTime &time)
{
    char buf[DaytimeTextCapacity];
    return QString::fromLatin1(buf, DaytimeBytesFor(date, time, buf));
}

int DaytimeBytes(const SystemClock &clock, char *buf)
{
    const QDateTime now = clock.LocalNow(); // the one reading every piece comes from
    return DaytimeBytesFor(now.date(), now.time(), buf);
}

QString DaytimeText(const SystemClock &clock)
{
    char buf[DaytimeTextCapacity];
    return QString::fromLatin1(buf, DaytimeBytes(clock, buf));
}

int DaytimeTextCache::Bytes(const SystemClock &clock, char *buf)
{
    // Compared for inequality, so a clock set back gets a new text too. The starting value of
    // second_ matches no real reading, which makes the first call format.
    if (clock.SecondsSinceEpoch() != second_) {
        const QDateTime now = clock.LocalNow();
        length_ = DaytimeBytesFor(now.date(), now.time(), text_);
        // Keyed by the reading the text came from, which may already be
        // the next second.
        second_ = now.toSecsSinceEpoch();
    }
    std::memcpy(buf, text_, size_t(length_));
    return length_;
}

} // namespace bw::mdlDate

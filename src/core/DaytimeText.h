#pragma once
#include "core/SystemClock.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <limits>

namespace bw::mdlDate {

// Fixed English names (not the user's locale): "Thur", "June", "July" and
// "Sept" are four letters long. Numbers outside the table give empty text.
QString DayName(qint16 number);   // 1 = Sunday ... 7 = Saturday
QString MonthName(qint16 number); // 1 = January ... 12 = December

// The longest text: "Thur Sept 30 23:59:59 " and a year of up to 11 digits.
inline constexpr int DaytimeTextCapacity = 40;

// The daytime reply for a broken-down local time, e.g. "Thur Sept 2 8:04:06 2027":
// no leading zeros for day and hour, two-digit minute and second, the whole
// year, and no line terminator.
QString DaytimeTextFor(const QDate &date, const QTime &time);
// The same bytes written into `buf` (at least DaytimeTextCapacity bytes);
// returns their count. Allocates nothing: the server calls it per connection.
int DaytimeBytesFor(const QDate &date, const QTime &time, char *buf);

// The daytime text of one reading of the local clock.
QString DaytimeText(const SystemClock &clock);
int DaytimeBytes(const SystemClock &clock, char *buf);

// The daytime text for the clock's current second, formatted at most once a
// second. A busy server answers thousands of connections a second with the
// same text, and turning an instant into local time (the zone looked up
// afresh each time) costs more than the rest of a reply. A zone change shows
// from the next second on.
class DaytimeTextCache {
public:
    // Like DaytimeBytes: the text written into `buf`, its length returned.
    int Bytes(const SystemClock &clock, char *buf);

private:
    qint64 second_ = std::numeric_limits<qint64>::min();
    int length_ = 0;
    char text_[DaytimeTextCapacity] = {};
};

} // namespace bw::mdlDate

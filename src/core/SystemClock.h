#pragma once
#include "DateValue.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace bw {

enum class ClockResult {
    Ok,
    NotPermitted, // the platform refused: the program lacks the right to set the time
    Invalid,      // the value is no date or time the clock can take
    Failed,       // any other failure
};

// The local clock. "Now" is read only through here, so tests can step time.
class SystemClock {
public:
    virtual ~SystemClock() = default;
    // One reading of the local date and time (the machine's zone and DST).
    virtual QDateTime LocalNow() const = 0;
    // The same instant as whole seconds since 1970-01-01 UTC, without the
    // turn into local time: cheap enough to read for every connection.
    virtual qint64 SecondsSinceEpoch() const { return LocalNow().toSecsSinceEpoch(); }
    // Sets the local date; the time of day stays as it is.
    virtual ClockResult SetDate(const QDate &date) = 0;
    // Sets the local time of day; the date stays as it is.
    virtual ClockResult SetTime(const QTime &time) = 0;

    // The local time of day as a date-time value with a zero date part: a
    // fraction of a day in whole seconds, 0 <= t < 1.
    double TimeOfDay() const { return DateValue::FromTime(LocalNow().time()); }
};

} // namespace bw

#pragma once
#include "core/SystemClock.h"

#include <QList>

namespace bw::test {

// A clock that tests set and step. Setting it records the call and moves it,
// unless `refuse` says the platform would not allow it.
class FakeClock final : public SystemClock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2000, 1, 1), QTime(12, 0)))
        : now_(std::move(now)) {}

    QDateTime LocalNow() const override
    {
        QDateTime t = now_;
        if (!readings_.isEmpty()) { // scripted readings, one per call
            t = readings_.takeFirst();
            now_ = t;
        }
        return t;
    }
    // Looks at the next reading without taking it.
    qint64 SecondsSinceEpoch() const override
    {
        return (readings_.isEmpty() ? now_ : readings_.first()).toSecsSinceEpoch();
    }
    ClockResult SetDate(const QDate &date) override
    {
        setDates << date;
        if (refuse != ClockResult::Ok)
            return refuse;
        now_.setDate(date);
        return ClockResult::Ok;
    }
    ClockResult SetTime(const QTime &time) override
    {
        setTimes << time;
        if (refuse != ClockResult::Ok)
            return refuse;
        now_.setTime(time);
        return ClockResult::Ok;
    }

    void Set(const QDateTime &t) { now_ = t; }
    void Advance(int seconds) { now_ = now_.addSecs(seconds); }
    // The next LocalNow() calls return these, in order.
    void Script(const QList<QDateTime> &readings) { readings_ = readings; }

    QList<QDate> setDates;
    QList<QTime> setTimes;
    ClockResult refuse = ClockResult::Ok;

private:
    mutable QDateTime now_;
    mutable QList<QDateTime> readings_;
};

} // namespace bw::test

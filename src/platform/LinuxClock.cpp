#include "LinuxClock.h"

#include <cerrno>

namespace bw {

LinuxClock::LinuxClock(Setter setter) { SetSetter(std::move(setter)); }

void LinuxClock::SetSetter(Setter setter)
{
    setter_ = setter ? std::move(setter) : Setter(&LinuxClock::SetRealtime);
}

QDateTime LinuxClock::LocalNow() const
{
    return QDateTime::currentDateTime();
}

qint64 LinuxClock::SecondsSinceEpoch() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts); // the same clock QDateTime reads
    return qint64(ts.tv_sec);
}

int LinuxClock::SetRealtime(const struct timespec &ts)
{
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

ClockResult LinuxClock::ResultOf(int error)
{
    switch (error) {
    case 0:
        return ClockResult::Ok;
    case EPERM:
    case EACCES:
        return ClockResult::NotPermitted;
    case EINVAL:
        return ClockResult::Invalid;
    default:
        return ClockResult::Failed;
    }
}

ClockResult LinuxClock::SetDate(const QDate &date)
{
    if (!date.isValid())
        return ClockResult::Invalid;
    return SetLocal(QDateTime(date, LocalNow().time()));
}

ClockResult LinuxClock::SetTime(const QTime &time)
{
    if (!time.isValid())
        return ClockResult::Invalid;
    return SetLocal(QDateTime(LocalNow().date(), time));
}

ClockResult LinuxClock::SetLocal(const QDateTime &local)
{
    // A local time that does not exist (in a daylight-saving gap) or lies
    // before 1970 is nothing the real-time clock can take.
    if (!local.isValid())
        return ClockResult::Invalid;
    const qint64 ms = local.toMSecsSinceEpoch();
    if (ms < 0)
        return ClockResult::Invalid;
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ResultOf(setter_(ts));
}

} // namespace bw

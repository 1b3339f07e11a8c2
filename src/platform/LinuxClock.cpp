#include "LinuxClock.h"

#include <QFile>
#include <cerrno>
#include <linux/capability.h>
#include <unistd.h>

namespace bw {

LinuxClock::LinuxClock(Setter setter, Delegate delegate) : delegate_(std::move(delegate))
{
    SetSetter(std::move(setter));
}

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

bool LinuxClock::HoldsTimeRight()
{
    // The effective set as the kernel reports it; no libcap for one bit.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return geteuid() == 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        bool ok = false;
        const quint64 caps = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok ? (caps >> CAP_SYS_TIME) & 1u : geteuid() == 0;
    }
    return geteuid() == 0;
}

qint64 LinuxClock::BootTimeUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts); // runs on through suspend; no step moves it
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

qint64 LinuxClock::MicrosecondsSinceEpoch() const
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void LinuxClock::StepTo(qint64 usecUtc, bool interactive, StepDone done)
{
    StepFrom(QString(), usecUtc, interactive, std::move(done));
}

void LinuxClock::StepFrom(const QString &server, qint64 usecUtc, bool interactive, StepDone done)
{
    // Before 1970 is nothing the real-time clock can take.
    if (usecUtc < 0) {
        done(ClockOutcome{ClockResult::Invalid, EINVAL, {}});
        return;
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(usecUtc / 1000000);
    ts.tv_nsec = static_cast<long>(usecUtc % 1000000) * 1000L;
    std::optional<Charge> charge;
    if (setsItself_()) {
        const qint64 nowUsec = WallNow();
        charge = Charge{nowUsec, ClockStep::Forward(usecUtc - nowUsec), false, interactive};
    }
    HandOver toService;
    if (delegate_)
        toService = [this, usecUtc, interactive, &server](StepDone d) {
            delegate_(usecUtc, interactive, server, std::move(d));
        };
    const auto set = [this, &ts] { return setter_(ts); };
    Change(charge, set, toService, std::move(done));
}

qint64 LinuxClock::WallNow() const
{
    return wall_ ? wall_() : MicrosecondsSinceEpoch();
}

void LinuxClock::Change(const std::optional<Charge> &charge, const std::function<int()> &act,
                        const HandOver &toService, StepDone done)
{
    // The rule book before the act: a run that may set the clock itself is
    // held to what the service would allow it.
    if (charge) {
        const ClockOutcome allowed = allowance_.Check(charge->nowUsec, charge->by, charge->slew,
                                                      charge->interactive);
        if (allowed.result != ClockResult::Ok) {
            done(allowed);
            return;
        }
    }
    // The act itself first: root, or a process given CAP_SYS_TIME, needs
    // nobody's leave, and nobody is asked for a password in vain.
    const int error = act();
    if ((error == EPERM || error == EACCES) && toService) {
        toService(std::move(done));
        return;
    }
    if (error == 0 && charge)
        allowance_.Record(charge->nowUsec, charge->by, charge->slew, charge->interactive);
    done(ClockOutcome{ResultOf(error), error, {}});
}

} // namespace bw

namespace bw {

void LinuxClock::SetAdjuster(Adjuster adjuster)
{
    adjuster_ = adjuster ? std::move(adjuster) : Adjuster(&LinuxClock::AdjustRealtime);
}

int LinuxClock::AdjustRealtime(const struct timeval &delta)
{
    return adjtime(&delta, nullptr) == 0 ? 0 : errno;
}

ClockStep LinuxClock::RealtimeSlewLeft()
{
    struct timeval left {};
    if (adjtime(nullptr, &left) != 0)
        return {};
    return ClockStep::Forward(qint64(left.tv_sec) * 1000000 + left.tv_usec);
}

void LinuxClock::SlewBy(ClockStep by, StepDone done)
{
    // Whole seconds rounded down and a non-negative remainder: the form
    // adjtime reads without normalising it first.
    const qint64 offsetUsec = by.Usec();
    struct timeval delta {};
    qint64 seconds = offsetUsec / 1000000;
    qint64 micros = offsetUsec % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    delta.tv_sec = static_cast<time_t>(seconds);
    delta.tv_usec = static_cast<suseconds_t>(micros);
    // A slew is never asked for: it counts against the day's allowance, by
    // what it adds to the one it replaces.
    std::optional<Charge> charge;
    if (setsItself_())
        charge = Charge{WallNow(), ClockStep::Forward(rules::SlewAdded(offsetUsec, slewLeft_().Usec())),
                        true, false};
    HandOver toService;
    if (slewer_)
        toService = [this, by](StepDone d) { slewer_(by, std::move(d)); };
    const auto adjust = [this, &delta] { return adjuster_(delta); };
    Change(charge, adjust, toService, std::move(done));
}

} // namespace bw

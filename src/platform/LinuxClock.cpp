#include "LinuxClock.h"

#include "core/KernelTime.h"
#include "rules/kernel_bound.h"

#include <QFile>
#include <cerrno>
#include <linux/capability.h>
#include <sys/timex.h>
#include <unistd.h>

namespace bw {

LinuxClock::LinuxClock(Setter setter, Delegate delegate) : delegate_(std::move(delegate))
{
    SetSetter(std::move(setter));
}

void LinuxClock::SetSetter(Setter setter)
{
    // A setter of the caller's own sets no real clock: nor is the real
    // kernel told of one, unless a teller is given too.
    if (setter)
        teller_ = [](qint64, qint64) { return ENOSYS; };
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
    return ReadClockUsec(CLOCK_BOOTTIME); // runs on through suspend; no step moves it
}

qint64 LinuxClock::MicrosecondsSinceEpoch() const
{
    return ReadClockUsec(CLOCK_REALTIME);
}

void LinuxClock::StepTo(qint64 usecUtc, bool interactive, StepDone done)
{
    StepFrom(QString(), usecUtc, interactive, std::move(done));
}

void LinuxClock::StepFrom(const QString &server, qint64 usecUtc, bool interactive, StepDone done)
{
    StepWithin(server, usecUtc, interactive, std::nullopt, std::move(done));
}

void LinuxClock::StepWithin(const QString &server, qint64 usecUtc, bool interactive, ErrorBound bound,
                            StepDone done)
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
        toService = [this, usecUtc, interactive, &server, bound](StepDone d) {
            delegate_(usecUtc, interactive, server, bound, std::move(d));
        };
    const auto set = [this, &ts] { return setter_(ts); };
    Change(charge, set, toService, bound, 0, std::move(done));
}

qint64 LinuxClock::WallNow() const
{
    return wall_ ? wall_() : MicrosecondsSinceEpoch();
}

void LinuxClock::SetTeller(Teller teller)
{
    teller_ = teller ? std::move(teller) : Teller(&LinuxClock::TellKernel);
}

int LinuxClock::TellKernel(qint64 maxerrorUsec, qint64 esterrorUsec)
{
    struct timex tx {};
    if (adjtimex(&tx) < 0)
        return errno;
    tx.modes = ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
    tx.status &= ~STA_UNSYNC;
    tx.maxerror = static_cast<long>(maxerrorUsec);
    tx.esterror = static_cast<long>(esterrorUsec);
    return adjtimex(&tx) < 0 ? errno : 0;
}

void LinuxClock::Change(const std::optional<Charge> &charge, const std::function<int()> &act,
                        const HandOver &toService, ErrorBound bound, qint64 slewUsec, StepDone done)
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
    ClockOutcome out{ResultOf(error), error};
    // Told after the act: a step makes the kernel count the clock
    // unsynchronised, and a bound nobody measured is never claimed.
    const bw_kernel_bound told = bw_kernel_bound_for(bound.value_or(-1), slewUsec);
    if (error == 0 && told.tell && teller_(told.maxerror_usec, told.esterror_usec) == 0) {
        char text[128];
        bw_kernel_bound_text(&told, text, sizeof text);
        out.kernelTold = QString::fromLatin1(text);
    }
    done(out);
}

} // namespace bw

namespace bw {

void LinuxClock::SetAdjuster(Adjuster adjuster)
{
    if (adjuster)
        teller_ = [](qint64, qint64) { return ENOSYS; };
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
    SlewWithin(by, std::nullopt, std::move(done));
}

void LinuxClock::SlewWithin(ClockStep by, ErrorBound bound, StepDone done)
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
        toService = [this, by, bound](StepDone d) { slewer_(by, bound, std::move(d)); };
    const auto adjust = [this, &delta] { return adjuster_(delta); };
    Change(charge, adjust, toService, bound, offsetUsec, std::move(done));
}

} // namespace bw

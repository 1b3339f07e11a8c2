#pragma once
#include "net/TimeService.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace bw {

// Follows systemd's timedated (org.freedesktop.timedate1 on the system bus):
// its NTP property says whether a synchroniser (timesyncd, chronyd) keeps
// the clock. Read at start, whenever timedated takes its name again, every
// few minutes (a synchroniser started behind timedated's back is seen so),
// and followed through PropertiesChanged. timedated quits when idle and is
// started again by the bus: a name that goes away keeps what was last read;
// only a bus that cannot start it says there is none. Where there is none,
// the kernel's own report (adjtimex, read at every decision) is the hint.
class TimedateWatch final : public QObject, public TimeService {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.timedate1";
    static constexpr const char *kPath = "/org/freedesktop/timedate1";
    static constexpr const char *kInterface = "org.freedesktop.timedate1";
    static constexpr int kRereadMs = 5 * 60 * 1000;

    // The system bus by default; tests pass a private one. `kernel` reads
    // the kernel's state; none: adjtimex.
    explicit TimedateWatch(QDBusConnection bus = QDBusConnection::systemBus(),
                           std::function<std::optional<KernelClockState>()> kernel = {},
                           QObject *parent = nullptr);

    ClockKeeper Keeper() const override;
    bool CanHandOver() const override { return ntp_.has_value(); }
    void HandOver(std::function<void(bool ok, const QString &why)> done) override;

    // timedated's word as last read: none while it is not to be had.
    std::optional<bool> Ntp() const { return ntp_; }
    // Whether the first reading (or a signal) is in.
    bool Settled() const { return settled_; }
    // The kernel's state through adjtimex(2), nothing changed.
    static std::optional<KernelClockState> ReadKernel();

private slots:
    void OnPropertiesChanged(const QString &interface, const QVariantMap &changed,
                             const QStringList &invalidated);
    void OnOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void Read();
    // Takes the first reading in, waiting for it if need be.
    void AwaitFirstAnswer();
    void Answered(const QDBusPendingCall &call);
    void Take(std::optional<bool> ntp);

    QDBusConnection bus_;
    std::function<std::optional<KernelClockState>()> kernel_;
    std::optional<bool> ntp_;
    // The first reading, until it is in: a decision waits for it rather
    // than take the clock from a service it has not heard yet.
    std::optional<QDBusPendingCall> first_;
    bool everRead_ = false;
    bool settled_ = false;
    QTimer reread_;
};

} // namespace bw

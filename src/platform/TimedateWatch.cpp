/*
 * Answers who keeps the clock from timedated's NTP property, or from the kernel's own report when
 * there is no such property to go by. Read() sends an asynchronous Get whose reply goes through
 * Answered() to Take(), the one place that stores ntp_; a PropertiesChanged signal that carries
 * the value goes to Take() directly. Keeper() decides on demand and blocks only while the first
 * reading is still awaited. After that first reading, Take() queues a report for each value that
 * differs from the last.
 */
#include "TimedateWatch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <sys/timex.h>

namespace bw {

namespace {
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kNtp = QStringLiteral("NTP");
constexpr int kCallTimeoutMs = 5000;
// SetNTP may wait on an administrator's password.
constexpr int kHandOverTimeoutMs = 5 * 60 * 1000;

// No timedated to be had on this bus (as against one that is slow or failing).
bool Absent(const QString &errorName)
{
    // Error names outside this list, such as that of a call that timed out, make Answered() keep
    // the last reading instead of clearing it.
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
        errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownProperty") ||
        errorName == QLatin1String("org.freedesktop.systemd1.NoSuchUnit");
}
} // namespace

TimedateWatch::TimedateWatch(QDBusConnection bus, std::function<std::optional<KernelClockState>()> kernel,
                             QObject *parent)
    : QObject(parent), bus_(std::move(bus)),
      kernel_(kernel ? std::move(kernel) : &TimedateWatch::ReadKernel)
{
    // Without a bus there are no signals and no timer: ntp_ stays empty, so Keeper() goes by
    // kernel_ each time and HandOver() refuses.
    if (!bus_.isConnected())
        return;
    // Both subscriptions come before the first Read(), so a change made while that reading is
    // under way still arrives as a signal.
    bus_.connect(QLatin1String(kService), QLatin1String(kPath), kProperties,
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                 SLOT(OnOwnerChanged(QString, QString, QString)));
    reread_.setInterval(kRereadMs);
    connect(&reread_, &QTimer::timeout, this, &TimedateWatch::Read);
    reread_.start();
    Read();
}

std::optional<KernelClockState> TimedateWatch::ReadKernel()
{
    timex tx{};
    tx.modes = 0; // read only
    // A result of 0 or more is the clock's state, and an unsynchronised clock gives a positive
    // one; only a negative result is a failure.
    if (adjtimex(&tx) < 0)
        return std::nullopt;
    KernelClockState k;
    k.unsync = (tx.status & STA_UNSYNC) != 0;
    k.maxErrorUsec = tx.maxerror;
    k.estErrorUsec = tx.esterror;
    return k;
}

ClockKeeper TimedateWatch::Keeper() const
{
    // Keeper() is const in the interface, yet the first decision may have to store the reading it
    // waited for in ntp_ and settled_.
    const_cast<TimedateWatch *>(this)->AwaitFirstAnswer();
    KeeperSignals seen;
    seen.serviceNtp = ntp_;
    // Asks whether there is a reading, not what it says: with NTP read as false the kernel is not
    // consulted.
    if (!ntp_) {
        seen.kernel = kernel_();
        if (seen.kernel)
            MarkOwnReport(*seen.kernel, OwnReport());
    }
    return WhoKeepsTheClock(seen);
}

void TimedateWatch::Read()
{
    if (!bus_.isConnected())
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                      kProperties, QStringLiteral("Get"));
    get << QLatin1String(kInterface) << kNtp;
    const QDBusPendingCall call = bus_.asyncCall(get, kCallTimeoutMs);
    // Only the very first call is kept in first_ for a decision to wait on; later readings never
    // block Keeper().
    const bool first = !everRead_;
    everRead_ = true;
    if (first)
        first_ = call;
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, first](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The watcher fires even when AwaitFirstAnswer() or a signal has cleared first_. Going on
        // here would take the same reply twice, or put an older value over the signal's newer one.
        if (first && !first_)
            return; // a decision took it already
        // A later reading that is answered sooner clears first_ as well, so the slower first reply
        // is then dropped.
        first_.reset();
        Answered(*w);
    });
}

void TimedateWatch::AwaitFirstAnswer()
{
    if (!first_)
        return;
    QDBusPendingCall first = *first_;
    // Cleared before the wait, so that the watcher's handler finds the reading already taken
    // whenever it runs.
    first_.reset();
    first.waitForFinished(); // a local bus: at most the call's timeout
    Answered(first);
}

void TimedateWatch::Answered(const QDBusPendingCall &call)
{
    const QDBusPendingReply<QDBusVariant> reply = call;
    if (!reply.isError()) {
        const QVariant value = reply.value().variant();
        // A value that is not a bool counts as no reading, which sends Keeper() to the kernel.
        Take(value.metaType() == QMetaType::fromType<bool>() ? std::optional<bool>(value.toBool())
                                                             : std::nullopt);
    } else if (Absent(reply.error().name())) {
        Take(std::nullopt);
    } // slow or failing: what was known holds
}

void TimedateWatch::Take(std::optional<bool> ntp)
{
    const bool first = !settled_;
    settled_ = true;
    if (ntp == ntp_ || first) { // the first reading is where things stand, not a change
        ntp_ = ntp;
        return;
    }
    // Stored before the report is queued, and Keeper() is asked only when the report runs. Two
    // quick changes, true to false and back to true, thus give two reports that both tell the
    // final state.
    ntp_ = ntp;
    // Reported from the event loop's own turn, never from within a decision.
    QMetaObject::invokeMethod(
        this, [this] { ReportChanged(Keeper()); }, Qt::QueuedConnection);
}

void TimedateWatch::OnPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                        const QStringList &invalidated)
{
    if (interface != QLatin1String(kInterface))
        return;
    const auto it = changed.find(kNtp);
    if (it != changed.end() && it->metaType() == QMetaType::fromType<bool>()) {
        first_.reset(); // newer than any reading under way
        Take(it->toBool());
    } else if (invalidated.contains(kNtp))
        Read();
}

void TimedateWatch::OnOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (name == QLatin1String(kService) && !newOwner.isEmpty())
        Read(); // started again: it may have changed meanwhile
}

// Calls done at once when there is nothing to hand over, otherwise from the event loop when SetNTP
// is answered. The watcher is a child of this object, so done is not called if the object goes
// first. A first reading still under way is not waited for and counts as no service.
void TimedateWatch::HandOver(std::function<void(bool ok, const QString &why)> done)
{
    if (!bus_.isConnected() || !ntp_) {
        done(false, tr("the system's time service is not running"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("SetNTP"));
    call << false << true; // off, and polkit may ask for a password
    call.setInteractiveAuthorizationAllowed(true);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kHandOverTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done = std::move(done)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<> reply = *w;
                if (reply.isError()) {
                    done(false, reply.error().message());
                    return;
                }
                done(true, {});
                Read(); // the signal says so too; a service that forgot it is read
            });
}

} // namespace bw

#include "moc_TimedateWatch.cpp"

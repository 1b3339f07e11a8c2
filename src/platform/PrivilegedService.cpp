#include "platform/PrivilegedService.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QMetaObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace bw {

namespace {

constexpr int kCallTimeoutMs = 25 * 1000;
// An administrator may take a while to type a password; the service waits
// as long for polkit.
constexpr int kInteractiveTimeoutMs = 310 * 1000;

const char kErrorPrefix[] = "org.bellwarden.Privileged1.Error.";

} // namespace

PrivilegedService::PrivilegedService(QObject *parent)
    : PrivilegedService(QDBusConnection::systemBus(), parent)
{
}

PrivilegedService::PrivilegedService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent),
      bus_(bus)
{
}

int PrivilegedService::ErrnoOf(const QString &errorName)
{
    static const struct {
        const char *name;
        int error;
    } table[] = {
        {"EPERM", EPERM},
        {"EACCES", EACCES},
        {"EINVAL", EINVAL},
        {"EIO", EIO},
        {"ENOMEM", ENOMEM},
        {"EMFILE", EMFILE},
        {"ENFILE", ENFILE},
        {"ENOBUFS", ENOBUFS},
        {"EADDRINUSE", EADDRINUSE},
        {"EADDRNOTAVAIL", EADDRNOTAVAIL},
        {"EAFNOSUPPORT", EAFNOSUPPORT},
        {"org.freedesktop.DBus.Error.AccessDenied", EACCES},
        {"org.freedesktop.DBus.Error.AuthFailed", EACCES},
        {"org.freedesktop.DBus.Error.AddressInUse", EADDRINUSE},
        {"org.freedesktop.DBus.Error.NoMemory", ENOMEM},
        {"org.freedesktop.DBus.Error.LimitsExceeded", ENOBUFS},
        {"org.freedesktop.DBus.Error.InvalidArgs", EINVAL},
        {"org.freedesktop.DBus.Error.IOError", EIO},
    };
    QString name = errorName;
    if (name.startsWith(QLatin1String("System.Error.")))
        name = name.mid(int(sizeof "System.Error." - 1));
    for (const auto &row : table) {
        if (name == QLatin1String(row.name))
            return row.error;
    }
    return 0;
}

PrivilegedService::ClockOutcome PrivilegedService::OutcomeOf(const QString &errorName, const QString &message)
{
    ClockOutcome out;
    out.detail = message.isEmpty() ? errorName : message;
    if (errorName.startsWith(QLatin1String(kErrorPrefix))) {
        const QString kind = errorName.mid(int(sizeof kErrorPrefix - 1));
        if (kind == QLatin1String("NotAuthorized"))
            out.result = ClockResult::NotAuthorized;
        else if (kind == QLatin1String("StepTooLarge"))
            out.result = ClockResult::StepTooLarge;
        else if (kind == QLatin1String("Implausible"))
            out.result = ClockResult::Implausible;
        else if (kind == QLatin1String("RateLimited"))
            out.result = ClockResult::RateLimited;
        else
            out.result = ClockResult::Failed;
        return out;
    }
    // No service to ask: not installed, not allowed on this bus, or it could
    // not be started. The program then behaves as it does without rights.
    static const char *const missing[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.NoServer",       "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.AccessDenied",   "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownMethod",  "org.freedesktop.DBus.Error.UnknownInterface",
    };
    for (const char *name : missing) {
        if (errorName == QLatin1String(name)) {
            out.result = ClockResult::NotPermitted;
            out.error = EPERM;
            out.detail = QStringLiteral("The clock service (%1) is not available: %2")
                             .arg(QLatin1String(kService), out.detail);
            return out;
        }
    }
    if (errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."))) {
        out.result = ClockResult::NotPermitted;
        out.error = EPERM;
        out.detail = QStringLiteral("The clock service (%1) could not be started: %2")
                         .arg(QLatin1String(kService), out.detail);
        return out;
    }
    out.error = ErrnoOf(errorName);
    if (out.error == EINVAL)
        out.result = ClockResult::Invalid;
    else if (out.error == EPERM || out.error == EACCES)
        out.result = ClockResult::NotPermitted;
    else
        out.result = ClockResult::Failed;
    return out;
}

int PrivilegedService::ListenerErrorOf(const QString &errorName, const QString &message)
{
    const ClockOutcome why = OutcomeOf(errorName, message);
    switch (why.result) {
    case ClockResult::NotAuthorized: // polkit said no to this user
        return -EACCES;
    case ClockResult::NotPermitted: // nobody to ask, or the service lacked the right
        return -EPERM;
    default:
        return why.error != 0 ? -why.error : -EIO;
    }
}

QDBusPendingCallWatcher *PrivilegedService::Call(const QString &method, const QList<QVariant> &args, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), method);
    call.setArguments(args);
    // A user's request may wait for a password dialog.
    call.setInteractiveAuthorizationAllowed(timeoutMs > kCallTimeoutMs);
    return new QDBusPendingCallWatcher(bus_.asyncCall(call, timeoutMs), this);
}

void PrivilegedService::SetTime(qint64 usecUtc, bool interactive, StepDone done)
{
    if (!bus_.isConnected()) {
        ClockOutcome out;
        out.result = ClockResult::NotPermitted;
        out.error = EPERM;
        out.detail = QStringLiteral("No system bus to reach the clock service (%1): %2")
                         .arg(QLatin1String(kService), bus_.lastError().message());
        QMetaObject::invokeMethod(this, [done = std::move(done), out] { done(out); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = Call(QStringLiteral("SetTime"), {QVariant::fromValue(usecUtc), QVariant::fromValue(interactive)},
                         interactive ? kInteractiveTimeoutMs : kCallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            done(OutcomeOf(reply.error().name(), reply.error().message()));
            return;
        }
        done(ClockOutcome{});
    });
}

void PrivilegedService::OpenListener(ListenerDone done)
{
    if (!bus_.isConnected()) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(-EPERM); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = Call(QStringLiteral("OpenDaytimeListener"), {}, kCallTimeoutMs);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            done(ListenerErrorOf(reply.error().name(), reply.error().message()));
            return;
        }
        const QDBusUnixFileDescriptor passed = reply.value();
        // The reply owns its descriptor; the caller gets a copy of its own.
        const int fd = passed.isValid() ? fcntl(passed.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        done(fd >= 0 ? fd : -(passed.isValid() ? errno : EIO));
    });
}

} // namespace bw

/*
 * Sends requests to set or slew the clock and to open port 13 as asynchronous D-Bus calls, and
 * turns the replies into the program's own result types. Clock requests pass through Change and
 * socket requests through OpenPort; both send with Call and finish in a lambda connected to the
 * call's watcher. OutcomeOf reads a failed reply by its error name, and ListenerErrorOf narrows
 * that outcome to an errno for sockets. With no bus connection the answer is made up here but
 * still queued, so `done` runs after the request has returned in that case too.
 */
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

// For calls that may not raise a password dialog. When the time runs out the call finishes with an
// error, so `done` still gets an answer.
constexpr int kCallTimeoutMs = 25 * 1000;
// An administrator may take a while to type a password; the service waits
// as long for polkit.
constexpr int kInteractiveTimeoutMs = 310 * 1000;

// An array rather than a pointer, so that sizeof gives the length of the text plus its terminating
// zero; OutcomeOf needs that to cut the prefix off.
const char kErrorPrefix[] = "org.bellwarden.Privileged1.Error.";

} // namespace

PrivilegedService::PrivilegedService(QObject *parent)
    : PrivilegedService(QDBusConnection::systemBus(), parent)
{
}

PrivilegedService::PrivilegedService(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus)
{
}

// Looks a name up as it stands or, after "System.Error.", by what follows:
// "System.Error.EADDRINUSE" is searched as "EADDRINUSE". A result of 0 means the name is unknown,
// not that the call succeeded, so callers must give it a meaning themselves, as ListenerErrorOf
// does with EIO.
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

// The order of the tests matters: the service's own names first, then a service nobody can reach,
// then an outage, and the errno table last. AccessDenied, LimitsExceeded and NoMemory have rows in
// ErrnoOf too but are caught earlier, so AccessDenied ends here as NotPermitted with EPERM, not as
// EACCES.
PrivilegedService::ClockOutcome PrivilegedService::OutcomeOf(const QString &errorName,
                                                             const QString &message)
{
    ClockOutcome out;
    out.detail = message.isEmpty() ? errorName : message;
    if (errorName.startsWith(QLatin1String(kErrorPrefix))) {
        static const struct {
            const char *name;
            ClockResult result;
        } refusals[] = {
            {"NotAuthorized", ClockResult::NotAuthorized},
            {"StepTooLarge", ClockResult::StepTooLarge},
            {"Implausible", ClockResult::Implausible},
            {"RateLimited", ClockResult::RateLimited},
            {"Invalid", ClockResult::Invalid},
            {"Unavailable", ClockResult::Unavailable},
            {"Busy", ClockResult::Busy},
            {"BudgetSpent", ClockResult::BudgetSpent},
        };
        const QString kind = errorName.mid(int(sizeof kErrorPrefix - 1));
        // Set before the search, so a name with the service's prefix that the table lacks still
        // counts as a failure. No errno is filled in on this branch, which is why ListenerErrorOf
        // goes by the result first.
        out.result = ClockResult::Failed;
        for (const auto &row : refusals) {
            if (kind == QLatin1String(row.name))
                out.result = row.result;
        }
        return out;
    }
    // No service to ask: not installed, or not allowed on this bus. The
    // program then behaves as it does without rights.
    static const char *const missing[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.AccessDenied",   "org.freedesktop.DBus.Error.UnknownObject",
        "org.freedesktop.DBus.Error.UnknownMethod",  "org.freedesktop.DBus.Error.UnknownInterface",
    };
    for (const char *name : missing) {
        if (errorName == QLatin1String(name)) {
            out.result = ClockResult::NotPermitted;
            out.error = EPERM;
            // Both texts go in with a single arg() call, so a "%1" inside the bus's message is not
            // replaced in turn. The old detail is read before the new one is assigned over it.
            out.detail = QStringLiteral("The clock service (%1) is not available: %2")
                             .arg(QLatin1String(kService), out.detail);
            return out;
        }
    }
    // Installed, but the bus or the service failed, or did not answer in
    // time: an outage, not a refusal.
    static const char *const outage[] = {
        "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.NoReply",  "org.freedesktop.DBus.Error.Timeout",
        "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.DBus.Error.LimitsExceeded",
        "org.freedesktop.DBus.Error.NoMemory", "org.freedesktop.DBus.Error.NoNetwork",
    };
    // Spawn errors are a family of names and are matched by their prefix; the loop below then
    // takes its branch on the first pass, whatever the row holds.
    const bool spawn = errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    for (const char *name : outage) {
        if (spawn || errorName == QLatin1String(name)) {
            out.result = ClockResult::Unavailable;
            out.detail = QStringLiteral("The clock service (%1) %2: %3")
                             .arg(QLatin1String(kService),
                                  spawn ? QStringLiteral("could not be started")
                                        : QStringLiteral("did not answer"),
                                  out.detail);
            return out;
        }
    }
    out.error = ErrnoOf(errorName);
    // A system error the service answers with is its own act refused: the
    // service is there and allowed the call, and the kernel said no to it.
    const bool fromService = errorName.startsWith(QLatin1String("System.Error."));
    // "System.Error.EPERM" becomes Forbidden, while "org.freedesktop.DBus.Error.AuthFailed" gives
    // EACCES without coming from the service and becomes NotPermitted. "System.Error.EIO" is
    // Failed with EIO, and a name in no table is Failed with 0.
    if (out.error == EINVAL)
        out.result = ClockResult::Invalid;
    else if ((out.error == EPERM || out.error == EACCES) && fromService)
        out.result = ClockResult::Forbidden;
    else if (out.error == EPERM || out.error == EACCES)
        out.result = ClockResult::NotPermitted;
    else
        out.result = ClockResult::Failed;
    return out;
}

SysError PrivilegedService::ListenerErrorOf(const QString &errorName, const QString &message)
{
    const ClockOutcome why = OutcomeOf(errorName, message);
    const auto refused = [](int code) { return SysError{code, SysOrigin::PortOpener}; };
    switch (why.result) {
    case ClockResult::NotAuthorized: // polkit said no to this user
        return refused(EACCES);
    case ClockResult::NotPermitted: // nobody to ask
    case ClockResult::Forbidden:    // the service lacked the right
    case ClockResult::Unavailable:  // nobody able to answer
        return refused(EPERM);
    case ClockResult::Busy:
        return refused(EBUSY);
    default:
        // "System.Error.EADDRINUSE" arrives as Failed with its errno and is passed on. A name in
        // no table arrives with 0, which would read as no error, so EIO takes its place.
        return refused(why.error != 0 ? why.error : EIO);
    }
}

// The watcher is a child of this object, so a call still pending when the object goes loses its
// watcher and is never answered. The caller must connect to `finished` and delete the watcher
// there, or watchers pile up for as long as this object lives.
QDBusPendingCallWatcher *PrivilegedService::Call(const QString &method, const QList<QVariant> &args,
                                                 bool interactive)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), method);
    call.setArguments(args);
    // A user's request may wait for a password dialog.
    call.setInteractiveAuthorizationAllowed(interactive);
    return new QDBusPendingCallWatcher(bus_.asyncCall(call,
                                                      interactive ? kInteractiveTimeoutMs : kCallTimeoutMs),
                                       this);
}

void PrivilegedService::Change(const QString &method, const QList<QVariant> &args, bool interactive,
                               StepDone done)
{
    if (!bus_.isConnected()) {
        // No system bus at all (a container, a minimal system): there is no
        // service to ask, as when it is not installed.
        ClockOutcome out;
        out.result = ClockResult::NotPermitted;
        out.error = EPERM;
        out.detail = QStringLiteral("No system bus to reach the clock service (%1): %2")
                         .arg(QLatin1String(kService), bus_.lastError().message());
        // Calling `done` directly would run it inside the caller's own request. With `this` as the
        // context, the queued call is discarded if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), out] { done(out); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = Call(method, args, interactive);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher *w) {
                // The watcher is still emitting its signal, so it may not be deleted on the spot;
                // asking first covers both ways out.
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    const QDBusError error(reply);
                    done(OutcomeOf(error.name(), error.message()));
                    return;
                }
                // The ...Within methods say what the kernel was told.
                ClockOutcome made;
                // Success is a default outcome. `kernelTold` is filled only when the reply carries
                // a value, so a method that returns nothing needs no case of its own.
                if (const QList<QVariant> values = reply.arguments(); !values.isEmpty())
                    made.kernelTold = values.first().toString();
                done(made);
            });
}

// QVariant::fromValue fixes the D-Bus types: qint64 travels as x, bool as b and QString as s, so
// SetTimeFrom is called with the signature xbs. `interactive` goes out twice, as an argument for
// the service and as the message's own flag set in Call.
void PrivilegedService::SetTime(qint64 usecUtc, bool interactive, const QString &server, StepDone done)
{
    // SetTime for callers with nobody to name; the service's older method.
    if (server.isEmpty())
        Change(QStringLiteral("SetTime"), {QVariant::fromValue(usecUtc), QVariant::fromValue(interactive)},
               interactive, std::move(done));
    else
        Change(QStringLiteral("SetTimeFrom"),
               {QVariant::fromValue(usecUtc), QVariant::fromValue(interactive),
                QVariant::fromValue(server)},
               interactive, std::move(done));
}

void PrivilegedService::SetTime(qint64 usecUtc, bool interactive, const QString &server, ErrorBound bound,
                                StepDone done)
{
    if (!bound) {
        SetTime(usecUtc, interactive, server, std::move(done));
        return;
    }
    // Unlike the overload without a bound, this sends `server` even when it is empty, as there is
    // one method for both cases. The cast makes the bound travel as a 64-bit integer.
    Change(QStringLiteral("SetTimeWithin"),
           {QVariant::fromValue(usecUtc), QVariant::fromValue(interactive), QVariant::fromValue(server),
            QVariant::fromValue(qint64(*bound))},
           interactive, std::move(done));
}

// A missing bound falls back to the plain method, as in SetTime. Both forms pass false for
// `interactive`, so they get the short timeout and no password dialog.
void PrivilegedService::SlewTime(ClockStep by, ErrorBound bound, StepDone done)
{
    if (!bound) {
        SlewTime(by, std::move(done));
        return;
    }
    Change(QStringLiteral("SlewTimeWithin"),
           {QVariant::fromValue(by.Usec()), QVariant::fromValue(qint64(*bound))}, false, std::move(done));
}

void PrivilegedService::SlewTime(ClockStep by, StepDone done)
{
    Change(QStringLiteral("SlewTime"), {QVariant::fromValue(by.Usec())}, false, std::move(done));
}

void PrivilegedService::OpenPort(const QString &method, ListenerDone done)
{
    if (!bus_.isConnected()) {
        // EPERM is also what ListenerErrorOf gives when the service is not installed, so callers
        // see one answer for having nobody to ask.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(SysError{EPERM, SysOrigin::PortOpener});
            },
            Qt::QueuedConnection);
        return;
    }
    auto *watcher = Call(method, {}, false);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                // The typed reply also turns an answer of another signature into an error. That
                // name is in no table, so the caller gets EIO.
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                if (reply.isError()) {
                    done(ListenerErrorOf(reply.error().name(), reply.error().message()));
                    return;
                }
                const QDBusUnixFileDescriptor passed = reply.value();
                if (!passed.isValid()) {
                    done(SysError{EIO, SysOrigin::PortOpener});
                    return;
                }
                // The reply owns its descriptor; the caller gets a copy of its own.
                UniqueFd copy(fcntl(passed.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                // F_DUPFD_CLOEXEC sets close-on-exec in the same step as the copy, which leaves no
                // moment in which a process started by another thread could inherit the socket.
                if (!copy) {
                    done(SysError::Last(SysOrigin::PortOpener));
                    return;
                }
                done(std::move(copy));
            });
}

void PrivilegedService::OpenListener(ListenerDone done)
{
    // The port is not an argument: the method's name stands for it, so this side has no way to ask
    // for a different one.
    OpenPort(QStringLiteral("OpenDaytimeListener"), std::move(done));
}

// Non-blocking mode belongs to the open socket and is shared by duplicates, so it survives the
// copy made in OpenPort; close-on-exec belongs to each descriptor and is set anew there.
void PrivilegedService::OpenDatagram(ListenerDone done)
{
    OpenPort(QStringLiteral("OpenDaytimeDatagram"), std::move(done));
}

} // namespace bw

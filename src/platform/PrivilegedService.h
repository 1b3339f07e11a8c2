#pragma once
#include "core/SystemClock.h"
#include "core/UniqueFd.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class QDBusPendingCallWatcher;

namespace bw {

// The program's side of bellwarden-privd, the system bus service that steps
// the clock and opens port 13 for users polkit allows. Every call returns at
// once; the answer comes later through `done`, on this object's thread, and
// never before the call returned. Answers still outstanding when this object
// goes are dropped. Callers try the act themselves first and come here only
// when the system refused them.
class PrivilegedService final : public QObject {
    Q_OBJECT
public:
    using ClockResult = bw::ClockResult;
    using ClockOutcome = bw::ClockOutcome;
    using StepDone = std::function<void(const ClockOutcome &)>;
    using ListenerDone = std::function<void(FdOrError)>;

    static constexpr const char *kService = "org.bellwarden.Privileged1";
    static constexpr const char *kPath = "/org/bellwarden/Privileged1";
    static constexpr const char *kInterface = "org.bellwarden.Privileged1";

    // The system bus by default; tests pass a private one.
    explicit PrivilegedService(QObject *parent = nullptr);
    explicit PrivilegedService(const QDBusConnection &bus, QObject *parent = nullptr);

    // One step of the clock to `usecUtc` (microseconds since 1970 UTC).
    // `interactive`: polkit may ask the user for a password (the user asked
    // for this sync); otherwise a step that needs one is refused. `server`:
    // where the instant came from, shown in the password prompt and the
    // service's log; empty when there is none to name.
    void SetTime(qint64 usecUtc, bool interactive, const QString &server, StepDone done);
    // The same, after which the service tells the kernel `bound`, and the
    // outcome says what it told (SetTimeWithin).
    void SetTime(qint64 usecUtc, bool interactive, const QString &server, ErrorBound bound, StepDone done);
    void SetTime(qint64 usecUtc, bool interactive, StepDone done)
    {
        SetTime(usecUtc, interactive, {}, std::move(done));
    }
    // Moves the clock gradually `by`, replacing a slew still running. The
    // service takes at most a second either way (Invalid beyond that); never
    // interactive.
    void SlewTime(ClockStep by, StepDone done);
    // The same, telling the kernel `bound` afterwards (SlewTimeWithin).
    void SlewTime(ClockStep by, ErrorBound bound, StepDone done);
    // A listening TCP socket on port 13 (close-on-exec, owned by the caller),
    // or why not, from SysOrigin::PortOpener: EACCES when polkit refused
    // (org.bellwarden.serve-daytime), EPERM when there is no service, bus or
    // polkit to ask, EBUSY when the service has too many of this caller's
    // calls, else the service's errno.
    void OpenListener(ListenerDone done);
    // A UDP socket bound to port 13 (non-blocking, close-on-exec), with the
    // same answers as OpenListener.
    void OpenDatagram(ListenerDone done);

    // How a failed call reads to the program: the service's named refusals;
    // a service that is not installed (or no system bus at all) as
    // NotPermitted; the bus, polkit or the service failing or not answering
    // as Unavailable; the service's own act refused by the kernel (EPERM,
    // EACCES) as Forbidden; other system errors by errno.
    static ClockOutcome OutcomeOf(const QString &errorName, const QString &message);
    // The errno behind a system error name ("System.Error.EADDRINUSE",
    // "org.freedesktop.DBus.Error.AccessDenied"), or 0.
    static int ErrnoOf(const QString &errorName);
    // A failed OpenDaytimeListener or OpenDaytimeDatagram as OpenListener
    // hands it on.
    static SysError ListenerErrorOf(const QString &errorName, const QString &message);

private:
    QDBusPendingCallWatcher *Call(const QString &method, const QList<QVariant> &args, bool interactive);
    void Change(const QString &method, const QList<QVariant> &args, bool interactive, StepDone done);
    void OpenPort(const QString &method, ListenerDone done);

    QDBusConnection bus_;
};

} // namespace bw

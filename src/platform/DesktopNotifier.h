#pragma once
#include "core/SyncFeedback.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <cstdio>
#include <functional>

namespace bw {

// Notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where there is no
// session bus, no service (not there, and nothing to start it), or the
// service turns the notice down, the notice goes to `fallback` (standard
// error) as one line, "title: body". A call that only takes long (a service
// still starting) is left with the bus, which hands it over when the service
// is up: the notice is shown once, never also through the fallback. The call
// never waits: the answer comes back through the event loop.
//
// Whether the service offers buttons is asked before a notice, and the
// answer kept only while the same service owns the name: after an error, a
// timeout or a new owner (the service restarted, or came up late) the next
// notice asks again.
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             std::FILE *fallback = stderr, QObject *parent = nullptr);

    void Notify(const QString &title, const QString &body) override;
    void NotifyFailure(const QString &title, const QString &body) override;
    void NotifyHandOver(const QString &title, const QString &body) override;

    // Where a notice goes when the service does not take it, instead of
    // the fallback file.
    void SetFallback(std::function<void(const QString &title, const QString &body)> fallback)
    {
        fallbackCall_ = std::move(fallback);
    }

    // What every notice carries: the icon and menu entry of the program.
    static constexpr const char *AppIcon = "bellwarden";
    static constexpr const char *DesktopEntry = "bellwarden";
    static constexpr int UrgencyNormal = 1;
    static QVariantMap Hints();

    // How long a notice waits for the service to say whether it offers
    // buttons; past that it goes out with them (a service without them
    // ignores them).
    static constexpr int CallTimeoutMs = 5000;
    // How long the answer to a notice is awaited, so a service that starts
    // slowly still tells the notice's number and its buttons work.
    static constexpr int NoticeTimeoutMs = 120000;
    // Other limits than these two (for tests).
    void SetTimeouts(int askMs, int noticeMs)
    {
        askTimeoutMs_ = askMs;
        noticeTimeoutMs_ = noticeMs;
    }

    // The action keys a notice carries where the service supports actions:
    // "default" (the notice itself) always, the other two on a failure.
    static constexpr const char *OpenKey = "default";
    static constexpr const char *UpdateNowKey = "update-now";
    static constexpr const char *HelpKey = "help";
    // ... and on a notice that another service keeps the clock.
    static constexpr const char *HandOverKey = "hand-over";

    // How an error of a call to the service counts: no service there at all
    // (nor one to start), an answer not (yet) come, or the service's own "no".
    enum class CallError { Unreachable, TimedOut, Refused };
    static CallError Classify(const QDBusError &error);

signals:
    // A notice has gone out: to the service (true) or to the fallback (false).
    void Delivered(bool toService);
    // The user pressed one of this program's notices or one of its actions.
    void ActionChosen(bw::NoticeAction action);

private slots:
    void OnActionInvoked(uint id, const QString &key);
    void OnClosed(uint id, uint reason);
    void OnOwnerChanged();

private:
    struct Pending {
        QString title, body;
        bool failure;
        bool handOver = false;
    };
    void Send(const Pending &notice);
    void AskCapabilities();
    void Call(const Pending &notice, bool withActions);
    void WriteFallback(const QString &title, const QString &body);

    QDBusConnection bus_;
    std::FILE *fallback_;
    std::function<void(const QString &, const QString &)> fallbackCall_;
    // Whether the service offers actions: asked before a notice, and again
    // after an error, a timeout or a change of the service's owner.
    enum class Actions { Unknown, Asking, Offered, NotOffered } actions_ = Actions::Unknown;
    int askTimeoutMs_ = CallTimeoutMs;
    int noticeTimeoutMs_ = NoticeTimeoutMs;
    unsigned owners_ = 0;    // changes of the service's owner seen so far
    QList<Pending> waiting_; // notices held until the service has said
    QSet<uint> shown_;       // ids of this program's notices still on screen
};

} // namespace bw

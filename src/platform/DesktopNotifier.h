#pragma once
#include "core/SyncFeedback.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <cstdio>
#include <functional>

namespace bw {

// Notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where there is no
// session bus, or the service does not answer the call (not there, and
// nothing to start it), the notice goes to `fallback` (standard error) as
// one line, "title: body". The call never waits: the answer comes back
// through the event loop.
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

    // How long the service may take to answer before the notice goes to the
    // fallback instead.
    static constexpr int CallTimeoutMs = 5000;

    // The action keys a notice carries where the service supports actions:
    // "default" (the notice itself) always, the other two on a failure.
    static constexpr const char *OpenKey = "default";
    static constexpr const char *UpdateNowKey = "update-now";
    static constexpr const char *HelpKey = "help";
    // ... and on a notice that another service keeps the clock.
    static constexpr const char *HandOverKey = "hand-over";

signals:
    // A notice has gone out: to the service (true) or to the fallback (false).
    void Delivered(bool toService);
    // The user pressed one of this program's notices or one of its actions.
    void ActionChosen(bw::NoticeAction action);

private slots:
    void OnActionInvoked(uint id, const QString &key);
    void OnClosed(uint id, uint reason);

private:
    struct Pending {
        QString title, body;
        bool failure;
        bool handOver = false;
    };
    void Send(const Pending &notice);
    void Call(const Pending &notice);
    void WriteFallback(const QString &title, const QString &body);

    QDBusConnection bus_;
    std::FILE *fallback_;
    std::function<void(const QString &, const QString &)> fallbackCall_;
    // Whether the service offers actions: asked once, before the first notice.
    enum class Actions { Unknown, Asking, Offered, NotOffered } actions_ = Actions::Unknown;
    QList<Pending> waiting_; // notices held until the service has said
    QSet<uint> shown_;       // ids of this program's notices still on screen
};

} // namespace bw

#include "DesktopNotifier.h"

#include "core/KeeperFeedback.h"

#include <QCoreApplication>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace bw {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, std::FILE *fallback, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), fallback_(fallback)
{
    if (bus_.isConnected()) {
        bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                     SLOT(OnClosed(uint, uint)));
        // A service that restarts, or comes up after the program, may offer
        // what the one before did not.
        auto *owner = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange,
                                              this);
        connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::OnOwnerChanged);
    }
}

void DesktopNotifier::OnOwnerChanged()
{
    ++owners_;
    // The numbers of the notices on screen were the old owner's.
    shown_.clear();
    if (actions_ != Actions::Asking)
        actions_ = Actions::Unknown;
}

DesktopNotifier::CallError DesktopNotifier::Classify(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return CallError::Unreachable;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return CallError::TimedOut;
    default:
        break;
    }
    // No owner, or the bus tried to start the service and could not.
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        error.name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return CallError::Unreachable;
    return CallError::Refused;
}

void DesktopNotifier::Notify(const QString &title, const QString &body)
{
    Send({title, body, false, false});
}

void DesktopNotifier::NotifyFailure(const QString &title, const QString &body)
{
    Send({title, body, true, false});
}

void DesktopNotifier::NotifyHandOver(const QString &title, const QString &body)
{
    Send({title, body, false, true});
}

void DesktopNotifier::Send(const Pending &notice)
{
    if (!bus_.isConnected()) {
        WriteFallback(notice.title, notice.body);
        return;
    }
    if (actions_ == Actions::Offered || actions_ == Actions::NotOffered) {
        Call(notice, actions_ == Actions::Offered);
        return;
    }
    waiting_ << notice;
    if (actions_ != Actions::Asking)
        AskCapabilities();
}

void DesktopNotifier::AskCapabilities()
{
    actions_ = Actions::Asking;
    const unsigned owners = owners_;
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                            QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, askTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owners](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        const QList<Pending> waiting = std::exchange(waiting_, {});
        if (!reply.isError()) {
            const bool offered = reply.value().contains(QStringLiteral("actions"));
            // An answer from an owner that has since gone is not kept.
            actions_ = owners == owners_ ? (offered ? Actions::Offered : Actions::NotOffered)
                                         : Actions::Unknown;
            for (const Pending &p : waiting)
                Call(p, offered);
            return;
        }
        actions_ = Actions::Unknown; // asked again with the next notice
        switch (Classify(reply.error())) {
        case CallError::Unreachable:
            for (const Pending &p : waiting)
                WriteFallback(p.title, p.body);
            break;
        case CallError::TimedOut:
            // Still starting, most likely: the notices go to the bus, which
            // holds them for the service, with their buttons.
            for (const Pending &p : waiting)
                Call(p, true);
            break;
        case CallError::Refused:
            // There, but it cannot say: plain notices.
            for (const Pending &p : waiting)
                Call(p, false);
            break;
        }
    });
}

void DesktopNotifier::Call(const Pending &notice, bool withActions)
{
    QStringList actions;
    if (withActions) {
        actions << QString::fromLatin1(OpenKey)
                << QCoreApplication::translate("bw::DesktopNotifier", "Server Manager");
        if (notice.failure)
            actions << QString::fromLatin1(UpdateNowKey)
                    << QCoreApplication::translate("bw::DesktopNotifier", "Update Now")
                    << QString::fromLatin1(HelpKey)
                    << QCoreApplication::translate("bw::DesktopNotifier", "Help");
        if (notice.handOver)
            actions << QString::fromLatin1(HandOverKey) << KeeperFeedback::HandOverAction();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QString::fromLatin1(SyncFeedback::Title) << uint(0) << QString::fromLatin1(AppIcon)
         << notice.title << notice.body << actions << Hints() << int(-1);
    const unsigned owners = owners_;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, noticeTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice, owners](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (!reply.isError()) {
                    if (owners == owners_)
                        shown_.insert(reply.value());
                    emit Delivered(true);
                    return;
                }
                // Not answered in time: the call is with the bus and the
                // service, which may still show it. Another copy through the
                // fallback would be the same notice twice.
                if (Classify(reply.error()) == CallError::TimedOut) {
                    emit Delivered(true);
                    return;
                }
                actions_ = Actions::Unknown;
                WriteFallback(notice.title, notice.body);
            });
}

void DesktopNotifier::OnActionInvoked(uint id, const QString &key)
{
    // The service tells every program of every notice's actions.
    if (!shown_.contains(id))
        return;
    if (key == QLatin1String(UpdateNowKey))
        emit ActionChosen(NoticeAction::UpdateNow);
    else if (key == QLatin1String(HandOverKey))
        emit ActionChosen(NoticeAction::HandOver);
    else if (key == QLatin1String(HelpKey))
        emit ActionChosen(NoticeAction::Help);
    else if (key == QLatin1String(OpenKey))
        emit ActionChosen(NoticeAction::Open);
}

void DesktopNotifier::OnClosed(uint id, uint)
{
    shown_.remove(id);
}

QVariantMap DesktopNotifier::Hints()
{
    // The notices report what went wrong in the background and need no
    // answer: normal urgency, so they time out like any other notice,
    // under the program's own menu entry.
    return {{QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry)},
            {QStringLiteral("urgency"), QVariant::fromValue(uchar(UrgencyNormal))}};
}

void DesktopNotifier::WriteFallback(const QString &title, const QString &body)
{
    if (fallbackCall_) {
        fallbackCall_(title, body);
    } else if (fallback_) {
        const QByteArray line = (title + QStringLiteral(": ") + body + u'\n').toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), fallback_);
        std::fflush(fallback_);
    }
    emit Delivered(false);
}

} // namespace bw

#include "moc_DesktopNotifier.cpp"

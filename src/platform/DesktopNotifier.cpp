#include "DesktopNotifier.h"

#include "core/KeeperFeedback.h"

#include <QCoreApplication>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
    }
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
        Call(notice);
        return;
    }
    waiting_ << notice;
    if (actions_ == Actions::Asking)
        return;
    actions_ = Actions::Asking;
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                            QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        // A service that cannot say gets plain notices.
        actions_ = !reply.isError() && reply.value().contains(QStringLiteral("actions"))
            ? Actions::Offered
            : Actions::NotOffered;
        const QList<Pending> waiting = std::exchange(waiting_, {});
        for (const Pending &p : waiting)
            Call(p);
    });
}

void DesktopNotifier::Call(const Pending &notice)
{
    QStringList actions;
    if (actions_ == Actions::Offered) {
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
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            WriteFallback(notice.title, notice.body);
            return;
        }
        shown_.insert(reply.value());
        emit Delivered(true);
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

#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace bw {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, std::FILE *fallback, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), fallback_(fallback)
{
}

void DesktopNotifier::Notify(const QString &title, const QString &body)
{
    if (!bus_.isConnected()) {
        WriteFallback(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    call << QString::fromLatin1(SyncFeedback::Title) << uint(0) << QString() << title << body
         << QStringList() << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (w->isError()) {
                    WriteFallback(title, body);
                    return;
                }
                emit Delivered(true);
            });
}

void DesktopNotifier::WriteFallback(const QString &title, const QString &body)
{
    if (fallback_) {
        const QByteArray line = (title + QStringLiteral(": ") + body + u'\n').toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), fallback_);
        std::fflush(fallback_);
    }
    emit Delivered(false);
}

} // namespace bw

#include "moc_DesktopNotifier.cpp"

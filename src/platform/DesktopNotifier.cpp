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
    call << QString::fromLatin1(SyncFeedback::Title) << uint(0) << QString::fromLatin1(AppIcon) << title
         << body << QStringList() << Hints() << int(-1);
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

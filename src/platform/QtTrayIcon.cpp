#include "platform/QtTrayIcon.h"

#include "ui/AlarmClockIcon.h"
#include "ui/TrayMouse.h"

#include <QGuiApplication>
#include <QMenu>

namespace bw {

QtTrayIcon::QtTrayIcon(QObject *parent)
    : QObject(parent), notices_(QDBusConnection::sessionBus(), nullptr, this)
{
    // Without the desktop's notification service, a balloon at the icon.
    notices_.SetFallback([this](const QString &title, const QString &text) {
        icon_.showMessage(title, text, AlarmClockIcon());
    });
    connect(&notices_, &DesktopNotifier::ActionChosen, this, [this](NoticeAction a) { ReportNotice(a); });
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, [this] { ReportNotice(NoticeAction::Open); });
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (const int message = MessageFor(r))
            ReportMouse(message);
    });
}

int QtTrayIcon::MessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayMessage::LeftButtonDown;
    case QSystemTrayIcon::Context:
        return TrayMessage::RightButtonDown;
    case QSystemTrayIcon::DoubleClick:
        return TrayMessage::LeftButtonDoubleClick;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return 0;
}

bool QtTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::Add(const QIcon &icon, const QString &tip)
{
    // Qt's offscreen and minimal platforms have no tray, now or later.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return;
    // Notices sent on the icon's behalf name the menu entry they belong to.
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(QStringLiteral("bellwarden"));
    icon_.setIcon(walkFailed_ || notListening_ ? TrayClockIcon({walkFailed_, notListening_}) : icon);
    icon_.setToolTip(tip);
    icon_.show();
}

void QtTrayIcon::SetAttention(bool walkFailed, bool notListening, bool)
{
    // An XEmbed tray knows no status: the badges say it all.
    if (walkFailed == walkFailed_ && notListening == notListening_ && !icon_.icon().isNull())
        return;
    walkFailed_ = walkFailed;
    notListening_ = notListening;
    icon_.setIcon(TrayClockIcon({walkFailed, notListening}));
}

void QtTrayIcon::SetMenu(QMenu *menu)
{
    icon_.setContextMenu(menu);
}

void QtTrayIcon::Remove()
{
    icon_.hide();
}

bool QtTrayIcon::IsShown() const
{
    return icon_.isVisible();
}

void QtTrayIcon::SetToolTip(const QString &tip)
{
    icon_.setToolTip(tip);
}

void QtTrayIcon::ShowMessage(const QString &title, const QString &text)
{
    // Through the notification service where there is one: Qt's own notice
    // for a StatusNotifierItem names neither the program's icon nor its menu
    // entry. The balloon carries the program's picture, not a warning sign.
    notices_.Notify(title, text);
}

void QtTrayIcon::ShowFailure(const QString &title, const QString &text)
{
    notices_.NotifyFailure(title, text);
}

void QtTrayIcon::ShowHandOver(const QString &title, const QString &text)
{
    notices_.NotifyHandOver(title, text);
}

} // namespace bw

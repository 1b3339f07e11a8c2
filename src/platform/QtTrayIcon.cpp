#include "platform/QtTrayIcon.h"

#include "ui/TrayMouse.h"

#include <QGuiApplication>
#include <QMenu>

namespace bw {

QtTrayIcon::QtTrayIcon(QObject *parent) : QObject(parent)
{
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (const int message = MessageFor(r))
            ReportMouse(message);
    });
}

int QtTrayIcon::MessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: return TrayMessage::LeftButtonDown;
    case QSystemTrayIcon::Context: return TrayMessage::RightButtonDown;
    case QSystemTrayIcon::DoubleClick: return TrayMessage::LeftButtonDoubleClick;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown: break;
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
    icon_.setIcon(icon);
    icon_.setToolTip(tip);
    icon_.show();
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
    icon_.showMessage(title, text, QSystemTrayIcon::Warning);
}

} // namespace bw

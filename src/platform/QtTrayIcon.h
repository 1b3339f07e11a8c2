#pragma once
#include "platform/DesktopNotifier.h"
#include "ui/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace bw {

// The tray icon through QSystemTrayIcon (XEmbed or StatusNotifierItem,
// whichever the desktop offers). Clicks come back as message numbers and the
// main window pops its menu; the menu is also handed to Qt, which exports it
// over DBusMenu to a StatusNotifierItem host, so the host can show it beside
// the icon where the program may not place a popup itself (Wayland).
class QtTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject *parent = nullptr);

    bool IsAvailable() const override;
    void Add(const QIcon &icon, const QString &tip) override;
    void Remove() override;
    bool IsShown() const override;
    void SetToolTip(const QString &tip) override;
    void ShowMessage(const QString &title, const QString &text) override;
    void ShowFailure(const QString &title, const QString &text) override;
    void ShowHandOver(const QString &title, const QString &text) override;
    void SetMenu(QMenu *menu) override;
    void SetAttention(bool walkFailed, bool notListening, bool needsAttention) override;

    // Activation reason -> message number; 0 for a reason that maps to none.
    static int MessageFor(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon icon_;
    DesktopNotifier notices_;
    bool walkFailed_ = false;
    bool notListening_ = false;
};

} // namespace bw

#pragma once
#include "ui/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace bw {

// The tray icon through QSystemTrayIcon (XEmbed or StatusNotifierItem,
// whichever the desktop offers). No Qt context menu is set: clicks come back
// as message numbers and the main window pops its own menu.
class QtTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject *parent = nullptr);

    bool IsAvailable() const override;
    void Add(const QIcon &icon, const QString &tip) override;
    void Remove() override;
    bool IsShown() const override;
    void ShowMessage(const QString &title, const QString &text) override;

    // Activation reason -> message number; 0 for a reason that maps to none.
    static int MessageFor(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon icon_;
};

} // namespace bw

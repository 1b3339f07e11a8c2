#pragma once
#include "ui/ListenerSwitch.h"
#include "ui/StartupShell.h"
#include "ui/SyncCommands.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace bw {

class HelpViewer;
class HostIdentity;
class MessageBoxes;
class TrayIcon;
class mdlOptions;

// The main window: host identity, Help / Options / Start-Stop / Close, the
// tray icon's popup menu, and the program's shutdown. Start-up is run by the
// application; the window carries out its own steps of it (StartupShell).
class frmChimly final : public QWidget, public StartupShell {
    Q_OBJECT
public:
    // Opens the options dialog modally, owned by the given window.
    using OptionsOpener = std::function<void(QWidget *owner)>;
    // Ends the program; the window has already removed its tray icon.
    using Quitter = std::function<void()>;

    frmChimly(const mdlOptions &options, ListenerSwitch &listener, SyncCommands &sync, MessageBoxes &boxes,
              TrayIcon &tray, HelpViewer &help, HostIdentity &host, OptionsOpener openOptions,
              QWidget *parent = nullptr);
    ~frmChimly() override;

    void SetQuitter(Quitter quit) { quit_ = std::move(quit); }
    // No display at all (Qt's offscreen platform): nobody could see the
    // window, so start-up hides it even without a tray, and says nothing more.
    void SetHeadless(bool headless) { headless_ = headless; }

    // Its steps of start-up.
    void ShowHostIdentity() override;
    void ShowListenerState(ListenerState state) override;
    void ListenFailed() override;
    void SetHelpFile(const QString &file) override { helpFile_ = file; }
    void AddTrayIcon() override;
    // Hidden in the tray (shown when the desktop has no tray).
    void HideToTrayAtStart() override;

    // Operations forwarded to the synchronisation client and the listener.
    void SocketClient_Timer();
    void Connect();
    void ToggleServer();

    // A mouse report from the tray icon (a message number of TrayMouse.h).
    void TrayMouse(int message);

    QString HelpFile() const { return helpFile_; }
    QMenu *PopupMenu() const { return mnuPopper_; }

    // Menu and button commands.
    void ShowServerManager();
    void ShowOptions();
    void ShowAbout();
    void ShowHelp();
    void HideToTray();
    void Exit();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void BuildControls();
    void BuildMenu();
    void Unload();
    void UseWindowWithoutTray();
    void HelpKey();

    const mdlOptions &options_;
    ListenerSwitch &listener_;
    SyncCommands &sync_;
    MessageBoxes &boxes_;
    TrayIcon &tray_;
    HelpViewer &help_;
    HostIdentity &host_;
    OptionsOpener openOptions_;
    Quitter quit_;

    QString helpFile_;
    bool unloaded_ = false;
    bool placed_ = false;
    bool haveTray_ = true;
    bool headless_ = false;

    QLabel *lblHostName_ = nullptr;
    QLineEdit *txtHostName_ = nullptr;
    QLabel *lblAddress_ = nullptr;
    QLineEdit *txtAddress_ = nullptr;
    QPushButton *cmdHelp_ = nullptr;
    QPushButton *cmdDisplayOptions_ = nullptr;
    QPushButton *cmdStart_ = nullptr;
    QPushButton *cmdExit_ = nullptr;
    QMenu *mnuPopper_ = nullptr;
};

} // namespace bw

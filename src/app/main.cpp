#include "BuildIdentity.h"
#include "core/Options.h"
#include "net/DaytimeServer.h"
#include "net/SyncClient.h"
#include "platform/EventLoop.h"
#include "platform/IniSettingsStore.h"
#include "platform/LinuxClock.h"
#include "platform/NetHostIdentity.h"
#include "platform/PrivilegedHelper.h"
#include "platform/QtHelpViewer.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtTrayIcon.h"
#include "platform/XdgAutoStart.h"
#include "ui/OptionsDialogHost.h"
#include "ui/frmChimly.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Tells the user, once per walk, that the clock could not be set: as a tray
// notification, or on standard error when there is no tray to show it.
class TrayNotice final : public bw::SyncNotice {
public:
    explicit TrayNotice(bw::TrayIcon &tray) : tray_(tray) {}
    void ClockNotSet(const QString &title, const QString &message) override
    {
        if (tray_.IsAvailable() && tray_.IsShown()) {
            tray_.ShowMessage(title, message);
        } else {
            const QByteArray line = (title + QStringLiteral(": ") + message + u'\n').toLocal8Bit();
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        }
    }

private:
    bw::TrayIcon &tray_;
};

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    // With no display to connect to, the program still serves and
    // synchronises, on Qt's offscreen platform.
    if (!HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fputs("bellwarden: no display (DISPLAY and WAYLAND_DISPLAY are unset): running without "
                   "windows; messages go to standard error\n",
                   stderr);
    }

    bw::PreferQtEventLoop();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(bw::build::Title));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(bw::build::VersionMajor)
                                            .arg(bw::build::VersionMinor)
                                            .arg(bw::build::VersionRevision));
    // The window hides to the tray; only Exit (or the title-bar close) ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const bw::ProgramIdentity identity = bw::IdentityFromInvocation(
        QCoreApplication::arguments().value(0), exe.absoluteFilePath(), qEnvironmentVariable("PATH"));

    bw::IniSettingsStore store;
    bw::XdgAutoStart autoStart;
    // Port 13 and the clock need rights the program lacks; it tries each act
    // itself and asks bellwarden-helper (beside it) only when refused.
    bw::PrivilegedHelper helper;
    bw::LinuxClock clock(bw::PrivilegedClockSetter(helper));
    bw::NetHostIdentity host;
    bw::QtTrayIcon tray;
    bw::QtHelpViewer help;
    const bool headless = bw::StderrMessageBoxes::PlatformIsHeadless(QGuiApplication::platformName());
    std::unique_ptr<bw::MessageBoxes> boxes;
    if (headless)
        boxes = std::make_unique<bw::StderrMessageBoxes>();
    else
        boxes = std::make_unique<bw::QtMessageBoxes>();

    bw::mdlOptions options(store, autoStart, identity);
    bw::DaytimeServer server(clock);
    server.SetPort(13);
    server.SetPortOpener(&helper);
    bw::SyncClient sync(options, clock);
    bw::OptionsDialogHost optionsHost(options, *boxes);
    TrayNotice notice(tray);
    sync.SetStatusView(&optionsHost);
    sync.SetNotice(&notice);
    options.SetClientTimer(&sync);

    bw::frmChimly window(options, server, sync, *boxes, tray, help, host,
                         [&optionsHost](QWidget *owner) { optionsHost.ShowModal(owner); });
    window.SetHeadless(headless);
    window.Load();
    return QApplication::exec();
}

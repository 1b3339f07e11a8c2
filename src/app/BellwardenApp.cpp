#include "app/BellwardenApp.h"

namespace bw {

BellwardenApp::BellwardenApp(SettingsStore &store, AutoStartWriter &autoStart,
                             ProgramIdentity identity, SystemClock &clock, SyncParts syncParts,
                             QObject *parent)
    : QObject(parent), options_(store, autoStart, std::move(identity)), server_(clock),
      sync_(options_, clock, std::move(syncParts))
{
    server_.SetPort(13);
}

BellwardenApp::~BellwardenApp() = default;

QString BellwardenApp::HelpFile() const
{
    return options_.Identity().ResourceFolder() + QLatin1Char('/') + QStringLiteral("Bellwarden.hlp");
}

void BellwardenApp::ReportTo(TrayIcon *tray, Notifier *notifier, SyncHistory *history)
{
    sync_.SetNotifier(notifier);
    sync_.SetHistory(history);
    disconnect(&sync_, &SyncClient::Reported, this, nullptr);
    if (tray)
        connect(&sync_, &SyncClient::Reported, this,
                [this, tray] { tray->SetToolTip(SyncFeedback::TrayTip(sync_.LastRecord())); });
}

void BellwardenApp::Start(StartupShell &shell)
{
    InitialStart(shell);
    shell.SetHelpFile(HelpFile());
    shell.AddTrayIcon();
    shell.HideToTrayAtStart();
}

void BellwardenApp::InitialStart(StartupShell &shell)
{
    options_.LoadSettings();
    shell.ShowHostIdentity();
    StartServices(shell, ServerOn(options_.Settings));
}

void BellwardenApp::StartServices(StartupShell &shell, bool startListener)
{
    if (!startListener) {
        shell.ShowListenerState(ListenerState::SwitchedOff);
    } else {
        if (!server_.Start())
            shell.ListenFailed();
        shell.ShowListenerState(server_.State());
    }
    sync_.Start();
}

} // namespace bw

#include "moc_BellwardenApp.cpp"

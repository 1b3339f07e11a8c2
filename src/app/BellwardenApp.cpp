#include "app/BellwardenApp.h"
#include "app/StartLine.h"

namespace bw {

BellwardenApp::BellwardenApp(SettingsStore &store, AutoStartWriter &autoStart,
                             ProgramIdentity identity, SystemClock &clock, SyncParts syncParts,
                             QObject *parent)
    : QObject(parent), options_(store, autoStart, std::move(identity)), server_(clock),
      sync_(options_, clock, std::move(syncParts))
{
    server_.SetPort(13);
    connect(&server_, &DaytimeServer::StateChanged, this, &BellwardenApp::ShowListener);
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
    shell_ = &shell;
    startLineDue_ = true;
    if (!startListener)
        shell.ShowListenerState(ListenerState::SwitchedOff);
    else
        server_.Start(); // its outcome, or the port opener's answer later, reaches ShowListener
    sync_.Start();
    if (server_.State() != ListenerState::Opening)
        TellStartLine();
}

void BellwardenApp::ShowListener(ListenerState state)
{
    if (shell_) {
        if (state == ListenerState::NotListening && server_.ListenError())
            shell_->ListenFailed();
        shell_->ShowListenerState(state);
    }
    if (state != ListenerState::Opening)
        TellStartLine();
}

void BellwardenApp::TellStartLine()
{
    if (!startLineDue_)
        return;
    startLineDue_ = false;
    if (startLine_)
        startLine_(HeadlessStartLine(options_.Identity().ExeName, server_.State(), server_.ListenError(),
                                     server_.OpenerRefusal(), options_.Settings));
}

} // namespace bw

#include "moc_BellwardenApp.cpp"

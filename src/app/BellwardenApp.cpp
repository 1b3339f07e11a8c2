#include "app/BellwardenApp.h"
#include "app/StartLine.h"

namespace bw {

BellwardenApp::BellwardenApp(SettingsStore &store, AutoStartWriter &autoStart,
                             ProgramIdentity identity, SystemClock &clock, SyncParts syncParts,
                             QObject *parent)
    : QObject(parent), options_(store, autoStart, std::move(identity)), server_(clock),
      sync_(options_.Settings, clock, std::move(syncParts)), reporter_(options_)
{
    server_.SetPort(13);
    options_.SetClientTimer(this);
    connect(&sync_, &SyncClient::WalkEnded, this,
            [this](const SyncRecord &record) { reporter_.Report(record); });
    connect(&server_, &DaytimeServer::StateChanged, this, &BellwardenApp::ShowListener);
}

BellwardenApp::~BellwardenApp() { options_.SetClientTimer(nullptr); }

QString BellwardenApp::HelpFile() const
{
    return options_.Identity().ResourceFolder() + QLatin1Char('/') + QStringLiteral("Bellwarden.hlp");
}

void BellwardenApp::ReportTo(TrayIcon *tray, Notifier *notifier, SyncHistory *history,
                             SyncStatusView *status)
{
    reporter_.SetNotifier(notifier);
    reporter_.SetHistory(history);
    reporter_.SetStatusView(status);
    if (tray)
        reporter_.SetTipSink([tray](const QString &tip) { tray->SetToolTip(tip); });
    else
        reporter_.SetTipSink({});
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
    reporter_.AtStart();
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

#include "app/BellwardenApp.h"
#include "app/StartLine.h"
#include "net/QtWalkParts.h"

#include <chrono>

namespace bw {

BellwardenApp::BellwardenApp(SettingsStore &store, AutoStartWriter &autoStart,
                             ProgramIdentity identity, SystemClock &clock, SyncParts syncParts,
                             QObject *parent)
    : QObject(parent), options_(store, autoStart, std::move(identity)), server_(clock),
      datagram_(clock), sync_(options_, clock, std::move(syncParts)),
      reachability_([this] { sync_.SocketClient_Timer(); },
                    [] {
                        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
                    },
                    std::make_unique<QtOneShotTimer>(), [this] { return sync_.Walking(); })
{
    server_.SetPort(13);
    connect(&server_, &DaytimeServer::StateChanged, this, &BellwardenApp::ListenerAnswered);
    connect(&datagram_, &DatagramServer::StateChanged, this, &BellwardenApp::DatagramStateChanged);
    connect(&sync_, &SyncClient::WalkEnded, this, [this] { reachability_.WalkEnded(); });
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
    tray_ = tray;
    disconnect(&sync_, &SyncClient::Reported, this, nullptr);
    if (tray)
        connect(&sync_, &SyncClient::Reported, this, &BellwardenApp::UpdateTip);
}

void BellwardenApp::UpdateTip()
{
    if (tray_)
        tray_->SetToolTip(SyncFeedback::TrayTip(sync_.LastRecord()) +
                          (datagramNote_.isEmpty() ? QString() : u'\n' + datagramNote_));
}

void BellwardenApp::FollowListener()
{
    if (server_.IsListening() || server_.IsOpening())
        datagram_.Start();
    else
        datagram_.Stop();
    DatagramStateChanged();
}

void BellwardenApp::DatagramStateChanged()
{
    // Said only while TCP is served and UDP is not; no box, and the
    // window's indicators keep following the TCP listener.
    const QString note = server_.IsListening() && datagram_.State() == DatagramState::Failed
                             ? DatagramTroubleText(datagram_.LocalPort(), datagram_.Error(),
                                                   datagram_.OpenerRefusal())
                             : QString();
    if (note != datagramNote_) {
        datagramNote_ = note;
        UpdateTip();
    }
    TellStartLine();
}

void BellwardenApp::Start(StartupShell &shell)
{
    InitialStart(shell);
    shell.SetHelpFile(HelpFile());
    shell.AddTrayIcon();
    if (!datagramNote_.isEmpty()) // the icon came with the plain tip
        UpdateTip();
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
    if (!startListener) {
        shell.ShowListenerState(ListenerState::SwitchedOff);
    } else {
        // Opening: the answer comes later, through ListenerAnswered.
        if (!server_.Start() && !server_.IsOpening())
            shell.ListenFailed();
        shell.ShowListenerState(server_.State());
    }
    FollowListener();
    sync_.Start();
    startLineDue_ = true;
    TellStartLine();
}

void BellwardenApp::ListenerAnswered(ListenerState state)
{
    if (shell_) {
        if (state == ListenerState::NotListening)
            shell_->ListenFailed();
        shell_->ShowListenerState(state);
    }
    FollowListener();
}

void BellwardenApp::TellStartLine()
{
    // Once both outcomes are known: the listener's and, while it listens,
    // the UDP socket's.
    if (!startLineDue_ || server_.IsOpening() || datagram_.State() == DatagramState::Opening)
        return;
    startLineDue_ = false;
    if (startLine_) {
        QString line = HeadlessStartLine(options_.Identity().ExeName, server_.State(), server_.ListenError(),
                                         server_.OpenerRefusal(), options_.Settings);
        if (!datagramNote_.isEmpty())
            line += QStringLiteral("; ") + datagramNote_;
        startLine_(line);
    }
}

} // namespace bw

#include "moc_BellwardenApp.cpp"

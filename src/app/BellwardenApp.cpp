/*
 * Joins the TCP and UDP daytime servers, the clock synchronisation and the reporting into one
 * running program. Start loads the settings, starts the services and then brings up the tray icon.
 * The TCP listener leads: each change of its state comes to ShowListener, which informs the shell
 * and the reporter and makes the UDP server follow. Ends of synchronisation walks go to the
 * reporter and to the reachability watcher, which can ask for another walk. Tray, notifier,
 * history and status view are fed through the reporter, and a single start line is told once both
 * servers' outcomes are known.
 */
#include "app/BellwardenApp.h"
#include "app/StartLine.h"
#include "core/ListenerText.h"
#include "net/QtWalkParts.h"

namespace bw {

// monotonic_ has to be initialised before sync_, because sync_ moves syncParts away; members are
// initialised in the order the class declares them, not the order written here. The reachability
// callbacks use sync_ through this, so they must not be called before it exists.
BellwardenApp::BellwardenApp(mdlOptions &options, SystemClock &clock, SyncParts syncParts, QObject *parent)
    : QObject(parent), options_(options), server_(clock, MonotonicClock::Coarse()),
      datagram_(clock, MonotonicClock::Machine()), monotonic_(syncParts.monotonic),
      sync_(options_.Settings(), clock, std::move(syncParts)), reporter_(options_),
      reachability_([this] { sync_.NetworkReturned(); }, monotonic_, std::make_unique<QtOneShotTimer>(),
                    [this] { return sync_.Walking(); })
{
    server_.SetPort(13);
    options_.SetClientTimer(this);
    connect(&sync_, &SyncClient::EntryStarted, this,
            [this](const QString &server) { reporter_.WalkStarted(server); });
    // The record is reported before the reachability watcher hears of the end.
    connect(&sync_, &SyncClient::WalkEnded, this, [this](const SyncRecord &record) {
        reporter_.Report(record);
        reachability_.WalkEnded();
    });
    connect(&server_, &DaytimeServer::StateChanged, this, &BellwardenApp::ShowListener);
    connect(&datagram_, &DatagramServer::StateChanged, this, &BellwardenApp::DatagramStateChanged);
}

// The options object was passed in by reference and can outlive this one, so it must not keep a
// pointer to it.
BellwardenApp::~BellwardenApp()
{
    options_.SetClientTimer(nullptr);
}

// Without a udpPort the UDP server keeps the port it has; it does not take over the TCP one.
void BellwardenApp::SetPorts(quint16 tcpPort, std::optional<quint16> udpPort)
{
    server_.SetPort(tcpPort);
    if (udpPort)
        datagram_.SetPort(*udpPort);
}

void BellwardenApp::SetOpeners(PortOpener *tcp, DatagramOpener *udp)
{
    server_.SetPortOpener(tcp);
    datagram_.SetOpener(udp);
}

QString BellwardenApp::FailureText() const
{
    return ListenFailureText(server_.LocalPort(), server_.ListenError(), server_.OpenerRefusal());
}

// Links both ways: sync_ asks the service who keeps the clock, and the service reports changes and
// asks what sync_ told the kernel. The lambdas hold a bare reference and this, so neither object
// may be called through them after the other is gone.
void BellwardenApp::WatchTimeService(TimeService &service)
{
    sync_.SetKeeper([&service] { return service.Keeper(); });
    service.SetChanged([this](ClockKeeper keeper) { sync_.KeeperChanged(keeper); });
    service.SetOwnReport([this] { return sync_.KernelTold(); });
}

QString BellwardenApp::HelpFile() const
{
    return options_.Identity().ResourceFolder() + QLatin1Char('/') + QStringLiteral("Bellwarden.hlp");
}

// Built from the reporter's tip, so window and tray agree. split gives at least one element even
// for an empty tip, so removeFirst has something to remove. The line about no synchronisation
// appears when there is neither a finished record nor a walk under way.
QString BellwardenApp::StatusText() const
{
    QStringList lines = reporter_.Tip().split(u'\n');
    lines.removeFirst(); // the program's name
    if (!reporter_.Last() && reporter_.WalkingWith().isEmpty())
        lines.prepend(tr("No synchronisation yet since the start"));
    if (server_.State() == ListenerState::SwitchedOff)
        lines << tr("Port 13 not served: switched off in Options");
    return tr("Bellwarden is running.\n") + lines.join(u'\n') + u'\n';
}

// A null tray clears both sinks. They capture the bare pointer, so call this again with null
// before a tray is destroyed.
void BellwardenApp::ReportTo(TrayIcon *tray, Notifier *notifier, SyncHistory *history,
                             SyncStatusView *status)
{
    reporter_.SetNotifier(notifier);
    reporter_.SetHistory(history);
    reporter_.SetStatusView(status);
    tray_ = tray;
    // The tip and the icon's badges and status come from the reporter alone,
    // so they always tell the same story.
    if (!tray) {
        reporter_.SetTipSink({});
        reporter_.SetLookSink({});
        return;
    }
    reporter_.SetTipSink([tray](const QString &tip) { tray->SetToolTip(tip); });
    reporter_.SetLookSink([tray](const TrayLook &look) {
        tray->SetAttention(look.walkFailed, look.notServing, look.needsAttention);
    });
}

// Pushes the present tip and look at once, for an icon that was added after the reporter last
// spoke.
void BellwardenApp::UpdateTray()
{
    if (!tray_)
        return;
    tray_->SetToolTip(reporter_.Tip());
    const TrayLook look = reporter_.Look();
    tray_->SetAttention(look.walkFailed, look.notServing, look.needsAttention);
}

// UDP runs while TCP is served and also while its port is still being opened, so it need not wait
// for the opener's answer. The last call is made even if the UDP state stays the same, because the
// note depends on the TCP state too.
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
    const QString note = server_.IsListening() && datagram_.Error()
        ? DatagramTroubleText(datagram_.LocalPort(), datagram_.Error(), datagram_.OpenerRefusal())
        : QString();
    datagramNote_ = note;
    reporter_.SetDatagramNote(note);
    TellStartLine();
}

void BellwardenApp::Start(StartupShell &shell)
{
    InitialStart(shell);
    shell.SetHelpFile(HelpFile());
    shell.AddTrayIcon();
    UpdateTray(); // the icon comes with the caption alone; say what is known already
    shell.HideToTrayAtStart();
}

void BellwardenApp::InitialStart(StartupShell &shell)
{
    // Load first: whether the listener starts at all is read from these settings below.
    options_.LoadSettings();
    shell.ShowHostIdentity();
    StartServices(shell, ServerOn(options_.Settings()));
}

// shell_ and startLineDue_ are set before anything starts, because server_.Start() may reach
// ShowListener at once, and that skips the shell while shell_ is null.
void BellwardenApp::StartServices(StartupShell &shell, bool startListener)
{
    shell_ = &shell;
    startLineDue_ = true;
    if (!startListener)
        shell.ShowListenerState(ListenerState::SwitchedOff);
    else
        server_.Start(); // its outcome, or the port opener's answer later, reaches ShowListener
    FollowListener();
    reporter_.AtStart();
    sync_.Start();
    TellStartLine();
}

// A stop without an error is shown as a state but not announced as a failure. FollowListener runs
// after the reporter has the new state.
void BellwardenApp::ShowListener(ListenerState state)
{
    if (shell_) {
        if (state == ListenerState::NotListening && server_.ListenError())
            shell_->ListenFailed();
        shell_->ShowListenerState(state);
    }
    reporter_.ListenerChanged(state, server_.ListenError(), server_.OpenerRefusal());
    FollowListener();
    if (state != ListenerState::Opening)
        TellStartLine();
}

// Called from several places as outcomes arrive; the flag lets the first call with everything
// settled through and turns later ones into nothing until StartServices sets it again.
void BellwardenApp::TellStartLine()
{
    // Once both outcomes are known: the listener's and, while it listens,
    // the UDP socket's.
    if (!startLineDue_ || server_.IsOpening() || datagram_.State() == ListenerState::Opening)
        return;
    // Cleared even when no startLine_ is set, and before it is called, so a call back into here
    // cannot tell the line twice.
    startLineDue_ = false;
    if (startLine_) {
        QString line = HeadlessStartLine(options_.Identity().ExeName, server_.State(),
                                         server_.ListenError(), server_.OpenerRefusal(),
                                         options_.Settings());
        if (!datagramNote_.isEmpty())
            line += QStringLiteral("; ") + datagramNote_;
        startLine_(line);
    }
}

} // namespace bw

#include "moc_BellwardenApp.cpp"

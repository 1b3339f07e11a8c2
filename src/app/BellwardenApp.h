#pragma once
#include "core/Options.h"
#include "core/SyncReporter.h"
#include "net/DatagramServer.h"
#include "net/DaytimeServer.h"
#include "net/ReachabilityWalk.h"
#include "net/SyncClient.h"
#include "net/TimeService.h"
#include "ui/ListenerSwitch.h"
#include "ui/StartupShell.h"
#include "ui/SyncCommands.h"
#include "ui/TrayIcon.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bw {

// The program as a whole: the daytime server and the synchronisation client
// over the settings it is given, and start-up in its order. The main window
// shows and forwards, through the narrow controls handed to it; everything
// here works without a screen. Its parts are shown, never handed out to change.
class BellwardenApp final : public QObject,
                            private ClientTimer,
                            private ListenerSwitch,
                            private SyncCommands {
    Q_OBJECT
public:
    BellwardenApp(mdlOptions &options, SystemClock &clock, SyncParts syncParts, QObject *parent = nullptr);
    ~BellwardenApp() override;

    const mdlOptions &Options() const { return options_; }
    const DaytimeServer &Server() const { return server_; }
    // Daytime over UDP; serves only once given a port (SetPorts).
    const DatagramServer &Datagrams() const { return datagram_; }
    const SyncClient &Sync() const { return sync_; }

    // The Start/Stop button's listener and the walks the window asks for.
    ListenerSwitch &Listener() { return *this; }
    SyncCommands &Commands() { return *this; }

    // Where port 13 is served: the TCP port (13 unless a test gives another;
    // 0 picks a free one) and, when given, the UDP one.
    void SetPorts(quint16 tcpPort, std::optional<quint16> udpPort = std::nullopt);
    // Who opens a port the program may not bind itself; either may be null.
    void SetOpeners(PortOpener *tcp, DatagramOpener *udp);

    // Start-up: settings, host identity, the listener half, the client half
    // (its first walk queued for the event loop), the help file, the tray
    // icon, then the window hides. Nothing in it waits on the network, so
    // the icon and the listener are in place before any walk has begun.
    void Start(StartupShell &shell);
    // Its first three steps: settings, host identity, services.
    void InitialStart(StartupShell &shell);
    // The listener half (when asked for), then the client half, which runs
    // whatever became of the listener.
    void StartServices(StartupShell &shell, bool startListener);

    // Where each walk's outcome goes: the tray tip, notices that need no
    // answer, the history and the options dialog's status fields. Any may
    // be null.
    void ReportTo(TrayIcon *tray, Notifier *notifier, SyncHistory *history,
                  SyncStatusView *status = nullptr);

    // What `--status` asks the running copy: that it runs, the last walk
    // (or the one under way) and what becomes of port 13, one per line.
    QString StatusText() const;

    // The help file beside the program.
    QString HelpFile() const;

    // Where the start line goes (standard error when there is no display;
    // nowhere by default): one line, once the listener's outcome is known,
    // after the port opener's answer when start-up had to ask for one.
    void SetStartLineSink(std::function<void(const QString &)> sink) { startLine_ = std::move(sink); }

    // UDP follows the TCP listener: served while it listens or opens,
    // closed when it stops or fails. Runs on every change of the listener.
    void FollowListener();
    // What the network's reachability is now (the platform reports it).
    void ReachabilityChanged(Reachability reachability) { reachability_.Changed(reachability); }
    // The wall clock was set by someone else, or the machine slept.
    void ClockDisturbed() { sync_.ClockDisturbed(); }
    // Another synchroniser may keep the clock: the walks ask `service` at
    // every decision and follow what it reports. It outlives this.
    void WatchTimeService(TimeService &service);

private:
    // A save's new interval goes to the client's timer.
    void SetTimerInterval(double milliseconds) override { sync_.SetTimerInterval(milliseconds); }
    // ListenerSwitch
    bool IsOn() const override { return server_.IsListening() || server_.IsOpening(); }
    bool Listen() override { return server_.Listen(); }
    void Stop() override { server_.Stop(); }
    QString FailureText() const override;
    // SyncCommands
    void SyncNow(bool overruleKeeper) override { sync_.Connect(overruleKeeper); }
    ClockKeeper Keeper() const override { return sync_.Keeper(); }
    void TimerTick() override { sync_.SocketClient_Timer(); }
    // Every change of the listener, from start-up, Start/Stop or the port
    // opener's answer: the failure box when a listen failed, then the
    // indicators, UDP following TCP, and the start line once the outcome is known.
    void ShowListener(ListenerState state);
    void DatagramStateChanged();
    void UpdateTray();
    void TellStartLine();

    mdlOptions &options_;
    DaytimeServer server_;
    DatagramServer datagram_;
    const MonotonicClock monotonic_; // the walks' steady clock, also the network's
    SyncClient sync_;
    SyncReporter reporter_;
    ReachabilityWalk reachability_;
    TrayIcon *tray_ = nullptr;
    QString datagramNote_; // what the start line says of UDP; empty: nothing
    StartupShell *shell_ = nullptr;
    std::function<void(const QString &)> startLine_;
    bool startLineDue_ = false;
};

} // namespace bw

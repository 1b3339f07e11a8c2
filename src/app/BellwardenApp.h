#pragma once
#include "core/Options.h"
#include "net/DatagramServer.h"
#include "net/DaytimeServer.h"
#include "net/ReachabilityWalk.h"
#include "net/SyncClient.h"
#include "ui/StartupShell.h"
#include "ui/TrayIcon.h"

#include <QObject>
#include <QString>

#include <functional>

namespace bw {

// The program as a whole: it owns the settings record, the daytime server
// and the synchronisation client, and runs start-up in its order. The main
// window shows and forwards; everything here works without a screen.
class BellwardenApp final : public QObject {
    Q_OBJECT
public:
    BellwardenApp(SettingsStore &store, AutoStartWriter &autoStart, ProgramIdentity identity,
                  SystemClock &clock, SyncParts syncParts = {}, QObject *parent = nullptr);
    ~BellwardenApp() override;

    mdlOptions &Options() { return options_; }
    DaytimeServer &Server() { return server_; }
    // Daytime over UDP; serves only once given a port (SetPort).
    DatagramServer &Datagrams() { return datagram_; }
    SyncClient &Sync() { return sync_; }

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

    // Where the synchronisation's outcomes go: the tray tip's second line,
    // notices that need no answer, and the history. Any may be null.
    void ReportTo(TrayIcon *tray, Notifier *notifier, SyncHistory *history);

    // The help file beside the program.
    QString HelpFile() const;

    // Where the start line goes (standard error when there is no display;
    // nowhere by default): one line, once the listener's outcome is known,
    // after the port opener's answer when start-up had to ask for one.
    void SetStartLineSink(std::function<void(const QString &)> sink) { startLine_ = std::move(sink); }

    // UDP follows the TCP listener: served while it listens or opens,
    // closed when it stops or fails. Call after every Start/Stop.
    void FollowListener();
    // What the network's reachability is now (the platform reports it).
    void ReachabilityChanged(Reachability reachability) { reachability_.Changed(reachability); }
    const ReachabilityWalk &NetworkWalk() const { return reachability_; }

private:
    void DatagramStateChanged();
    void UpdateTip();
    // The port opener answered a listen of start-up or of Start/Stop.
    void ListenerAnswered(ListenerState state);
    void TellStartLine();

    mdlOptions options_;
    DaytimeServer server_;
    DatagramServer datagram_;
    SyncClient sync_;
    ReachabilityWalk reachability_;
    TrayIcon *tray_ = nullptr;
    QString datagramNote_; // what the tip says of UDP; empty: nothing
    StartupShell *shell_ = nullptr;
    std::function<void(const QString &)> startLine_;
    bool startLineDue_ = false;
};

} // namespace bw

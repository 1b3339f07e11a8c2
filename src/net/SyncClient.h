#pragma once
// CONTRACT HEADER: the public API below is what the main window and the
// options dialog use. The implementation (and any private members) belong to
// the synchronisation client.
#include "core/Options.h"
#include "core/SystemClock.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace bw {

class ClientSocket;

// The options dialog's three status fields, as the synchronisation writes them.
class SyncStatusView {
public:
    virtual ~SyncStatusView() = default;
    virtual void ShowSyncStatus(const QString &lastChange, const QString &lastContact,
                                const QString &lastServer) = 0;
};

// How the user is told, once, that the clock could not be set.
class SyncNotice {
public:
    virtual ~SyncNotice() = default;
    virtual void ClockNotSet(const QString &title, const QString &message) = 0;
};

// The synchronisation client: the client socket, its timer, the walk over the
// server list, and the reading of the reply.
class SyncClient : public QObject, public ClientTimer {
    Q_OBJECT
public:
    SyncClient(mdlOptions &options, SystemClock &clock, QObject *parent = nullptr);
    ~SyncClient() override;

    // Tests inject these; the program uses 13 and 5000 ms.
    void SetRemotePort(quint16 port);
    void SetTimeout(int milliseconds);
    void SetStatusView(SyncStatusView *view); // may be null
    void SetNotice(SyncNotice *notice);       // may be null

    // Client half of start-up: when ActAsClient is exactly 1, configure the
    // client socket, walk once, then arm the timer.
    void Start();
    // One walk over the server list (Update Now, and every timer tick).
    void Connect();
    // The timer's tick: runs Connect.
    void SocketClient_Timer();

    void SetTimerInterval(double milliseconds) override;
    double TimerInterval() const;

    // The client socket's Read event: reads up to DataLength bytes (it comes
    // back as the number read), sets the clock from them and records the
    // result. Runs by itself once a whole reply is in.
    void SocketClient_Read(qint16 &DataLength, qint16 IsUrgent);

    // Whether a walk has connected and its reply is still awaited.
    bool WaitingForReply() const { return waiting_; }
    // Replies longer than this are not daytime text; reading stops there.
    static constexpr int MaxReplyBytes = 256;

private:
    void Configure();
    void DropContact();
    void Finish();
    void OnDataArrived();
    void OnPeerClosed();
    void OnReplyTimeout();
    void ReadWhatArrived();
    void TellClockNotSet();

    mdlOptions &options_;
    SystemClock &clock_;
    ClientSocket *socket_;
    QTimer replyTimer_;
    SyncStatusView *view_ = nullptr;
    SyncNotice *notice_ = nullptr;
    quint16 port_ = 13;
    int timeout_ = 5000;
    bool configured_ = false;
    bool waiting_ = false;
    bool toldClockNotSet_ = false;
};

} // namespace bw

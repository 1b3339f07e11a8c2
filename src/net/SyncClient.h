#pragma once
// CONTRACT HEADER: the public API below is what the main window and the
// options dialog use. The implementation (and any private members) belong to
// the synchronisation client.
#include "core/ClockPolicy.h"
#include "core/Options.h"
#include "core/SyncFeedback.h"
#include "core/SyncHistory.h"
#include "core/SystemClock.h"
#include "net/WalkParts.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>

namespace bw {

struct DaytimeReading;

// The options dialog's three status fields, as the synchronisation writes them.
class SyncStatusView {
public:
    virtual ~SyncStatusView() = default;
    virtual void ShowSyncStatus(const QString &lastChange, const QString &lastContact,
                                const QString &lastServer) = 0;
};

// How the user is told, once per run and kind of refusal, that the clock
// could not be set.
class SyncNotice {
public:
    virtual ~SyncNotice() = default;
    virtual void ClockNotSet(const QString &title, const QString &message) = 0;
};

// What a walk waits on. Any part left empty is the program's Qt one.
struct SyncParts {
    std::unique_ptr<HostResolver> resolver;
    std::unique_ptr<ClientConnection> connection;
    std::unique_ptr<OneShotTimer> attemptTimer; // bounds one entry: lookup and connect
    std::unique_ptr<OneShotTimer> replyTimer;   // bounds the wait for the reply
};

// The synchronisation client: the walk over the server list, its timer, and
// the reading of the reply. A walk is a state machine on the event loop:
// each entry is looked up and connected to (every address the name has, in
// the resolver's order) within one bound; when that fails or runs out the
// walk moves to the next entry, and the first entry that accepts is read.
class SyncClient : public QObject, public ClientTimer {
    Q_OBJECT
public:
    SyncClient(mdlOptions &options, SystemClock &clock, QObject *parent = nullptr);
    SyncClient(mdlOptions &options, SystemClock &clock, SyncParts parts, QObject *parent = nullptr);
    ~SyncClient() override;

    // Tests inject these; the program uses 13 and 5000 ms.
    void SetRemotePort(quint16 port) { port_ = port; }
    void SetTimeout(int milliseconds) { timeout_ = milliseconds; }
    void SetStatusView(SyncStatusView *view); // may be null
    void SetNotice(SyncNotice *notice);       // may be null
    // Where notices that need no answer go (no servers, no answer, a step
    // too large to take by itself), and where each walk's outcome is kept.
    void SetNotifier(Notifier *notifier) { notifier_ = notifier; } // may be null
    void SetHistory(SyncHistory *history) { history_ = history; }  // may be null

    // Client half of start-up: when the client is on, arms the timer and
    // has the first walk start as soon as the event loop runs.
    void Start();
    // "Update Now": a walk the user asked for, from entry 0.
    void Connect();
    // The timer's tick: a scheduled walk from entry 0.
    void SocketClient_Timer();

    void SetTimerInterval(double milliseconds) override;
    double TimerInterval() const { return interval_; }
    bool TimerActive() const { return tick_.isActive(); }

    // The connection's Read event: reads up to DataLength bytes (it comes
    // back as the number read), steps the clock from them and, once the step
    // is taken, records the result. Runs by itself once a whole reply is in.
    void SocketClient_Read(qint16 &DataLength, qint16 IsUrgent);

    // Whether a walk has connected and its reply is still awaited.
    bool WaitingForReply() const { return state_ == State::Reading; }
    // Whether a walk is queued or under way (a step awaiting its answer included).
    bool Walking() const { return state_ != State::Idle || firstWalk_.isActive(); }
    // The entry being tried, or -1 between walks.
    int CurrentEntry() const { return state_ == State::Idle ? -1 : entry_; }
    // Replies longer than this are not daytime text; reading stops there.
    static constexpr int MaxReplyBytes = 256;
    // The last walk's outcome, as the tray tip shows it; none before the first.
    const std::optional<SyncRecord> &LastRecord() const { return last_; }

signals:
    // A walk came to its end: true when a server's time was taken and
    // recorded (the clock stepped, or found right and left alone).
    void WalkEnded(bool synchronised);
    // A walk's outcome, after it went to the history (see LastRecord()).
    void Reported();

private:
    enum class State { Idle, LookingUp, Connecting, Reading, Stepping };

    void Walk(bool interactive);
    void DropWalk();
    void NextEntry();
    void TryNextAddress();
    void EntryFailed();
    void OnResolved(quint64 attempt, const QList<QHostAddress> &addresses);
    void OnConnected();
    void OnConnectFailed();
    void OnDataArrived();
    void OnPeerClosed();
    void OnReplyTimeout();
    void ReadWhatArrived();
    void Decide(const DaytimeReading &reading);
    void Step(const ClockDecision &decision);
    void OnStepped(quint64 walk, const ClockDecision &decision, qint64 targetUsec,
                   const QString &server, const ClockOutcome &outcome);
    void Record(double lastDelta, const QDateTime &contact);
    void EndWalk(bool synchronised);
    void Report(SyncRecord record);
    void TellRefused(const ClockDecision &decision, const ClockOutcome &outcome);
    void Tell(const NoticeText &text);

    mdlOptions &options_;
    SystemClock &clock_;
    SyncParts parts_;
    QTimer tick_;
    QTimer firstWalk_;
    double interval_ = 0;
    SyncStatusView *view_ = nullptr;
    SyncNotice *notice_ = nullptr;
    quint16 port_ = 13;
    int timeout_ = 5000;

    State state_ = State::Idle;
    bool interactive_ = false;
    quint64 walk_ = 0;    // the current walk; an answer for another is stale
    quint64 attempt_ = 0; // the current entry's lookup
    int entry_ = -1;
    int entries_ = 0;     // entries this walk visits
    QString server_;      // the entry's name, as listed
    QList<QHostAddress> addresses_;
    int address_ = 0;
    QStringList tried_;      // the entries this walk has visited
    qint64 sentUsec_ = 0;    // the local clock when the connection was made
    qint64 arrivedUsec_ = 0; // ... and when the first bytes of the reply came
    SyncRecord pending_;     // what this walk found, reported at its end
    std::optional<SyncRecord> last_;
    Notifier *notifier_ = nullptr;
    SyncHistory *history_ = nullptr;
    FailedWalkGate failedGate_;
    bool toldTooLarge_ = false;     // until a server's time is taken again
    std::set<ClockResult> toldRefused_; // one message per kind of refusal and run
};

} // namespace bw

#pragma once
#include "core/CarriedEstimate.h"
#include "core/ClockPolicy.h"
#include "core/SettingsRecord.h"
#include "core/SyncHistory.h"
#include "core/SystemClock.h"
#include "net/ServerRefinement.h"
#include "net/WalkParts.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

struct DaytimeReading;

// What a walk waits on. Any part left empty is the program's Qt one.
struct SyncParts {
    std::unique_ptr<HostResolver> resolver;
    std::unique_ptr<ClientConnection> connection;
    std::unique_ptr<OneShotTimer> attemptTimer; // bounds one entry: lookup and connect
    std::unique_ptr<OneShotTimer> replyTimer;   // bounds the wait for the reply
    std::unique_ptr<OneShotTimer> politeTimer;  // holds an entry back that was asked a moment ago
    // A clock that never jumps, in milliseconds: the clock this program sets
    // cannot measure the waits around its own steps.
    std::function<qint64()> steadyMs;
    // The connections that refine the answering server's reading.
    ServerRefinement::Parts refinement;
    // How hard refinement may press a server; none: the first reply alone
    // decides, to the second.
    std::optional<ProbeLimits> refine = ProbeLimits{};
};

// The synchronisation client: the walk over the server list and its timer.
// A walk is a state machine on the event loop: each entry is looked up and
// connected to (every address the name has, in the resolver's order) within
// one bound; the first entry that gives a readable reply decides what
// becomes of the clock. That reply is refined with a few more connections
// to the same server (ServerRefinement), unless the clock is off by so much
// that it is stepped at once. What is learnt is carried to the next walk.
// Every walk ends in exactly one WalkEnded.
class SyncClient : public QObject {
    Q_OBJECT
public:
    SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts = {},
               QObject *parent = nullptr);
    ~SyncClient() override;

    // Tests inject these; the program uses 13 and 5000 ms.
    void SetRemotePort(quint16 port) { port_ = port; }
    void SetTimeout(int milliseconds) { timeout_ = milliseconds; }

    // Client half of start-up: when the client is on, arms the timer and
    // has the first walk start as soon as the event loop runs.
    void Start();
    // "Update Now": a walk the user asked for. During a walk, that walk
    // finishes first and this one runs straight after it; a step of a walk
    // nobody asked for that is refused for want of the user's consent is
    // asked again with interaction instead.
    void Connect();
    // The timer's tick: a scheduled walk. A walk under way is never cut
    // short by it, except a contact that accepted and is still silent,
    // which is dropped for a new walk.
    void SocketClient_Timer();
    // The wall clock was set by someone else, or the machine slept: what is
    // known of the server's offset is dropped and a walk starts soon (a step
    // awaiting its answer is left to finish).
    void ClockDisturbed();
    static constexpr int DisturbedWalkMs = 2000;

    // The tick's interval; zero, negative or NaN stops it. Ticks come at
    // least a minute apart, whatever is asked for.
    void SetTimerInterval(double milliseconds);
    double TimerInterval() const { return interval_; }
    bool TimerActive() const { return tick_.isActive(); }
    int TickMs() const { return tick_.interval(); } // what the timer was given
    static constexpr int MinTickMs = 60000;
    // No server is connected to twice within this.
    static constexpr int PoliteMs = 4000;

    // The connection's Read event: reads up to DataLength bytes (it comes
    // back as the number read) and decides on the clock from them. Runs by
    // itself once a whole reply is in.
    void SocketClient_Read(qint16 &DataLength, qint16 IsUrgent);

    // Whether a walk has connected and its reply is still awaited.
    bool WaitingForReply() const { return state_ == State::Reading; }
    // Whether a walk is queued or under way (a step awaiting its answer included).
    bool Walking() const { return state_ != State::Idle || firstWalk_.isActive(); }
    // Whether a step is awaiting the clock's answer.
    bool Stepping() const { return state_ == State::Stepping; }
    // The entry being tried, or -1 between walks.
    int CurrentEntry() const { return state_ == State::Idle ? -1 : entry_; }
    // Replies longer than this are not daytime text; reading stops there.
    static constexpr int MaxReplyBytes = 256;

signals:
    // A walk came to its end, whatever the end was.
    void WalkEnded(const bw::SyncRecord &record);
    // The walk turns to the next entry of the list.
    void EntryStarted(const QString &server);
    // The walk is about to step the wall clock by `byUsec` (forward positive).
    void AboutToStep(qint64 byUsec);

private:
    enum class State { Idle, Waiting, LookingUp, Connecting, Reading, Refining, Stepping };

    void Walk(bool interactive);
    void DropWalk();
    void NextEntry();
    void BeginEntry();
    void TryNextAddress();
    void EntryFailed(EntryFate fate);
    void OnResolved(quint64 attempt, const QList<QHostAddress> &addresses);
    void OnConnected();
    void OnConnectFailed();
    void OnDataArrived();
    void OnPeerClosed();
    void OnReplyTimeout();
    void ReadWhatArrived();
    void Decide(const DaytimeReading &reading);
    void Refined(const ProbePlan &plan);
    void Confirm();
    void TakeFirstAnswer();
    void Step();
    void Slew(qint64 offsetUsec);
    void OnSlewed(quint64 walk, qint64 offsetUsec, const ClockOutcome &outcome);
    void KeepEstimate(const OffsetEstimate &estimate);
    qint64 MonoUsec() const { return parts_.steadyMs() * 1000; }
    qint64 FirstConnectWaitUsec() const;
    void OnStepped(quint64 walk, qint64 targetUsec, const ClockOutcome &outcome);
    void Finish(SyncOutcome outcome);
    void StopContact();

    const SettingsRecord &settings_;
    SystemClock &clock_;
    SyncParts parts_;
    QTimer tick_;
    QTimer firstWalk_;
    double interval_ = 0;
    quint16 port_ = 13;
    int timeout_ = 5000;

    State state_ = State::Idle;
    bool interactive_ = false;
    bool interactiveNext_ = false;    // "Update Now" came during this walk
    bool askWithInteraction_ = false; // ... while its step was awaited
    quint64 walk_ = 0;                // the current walk; an answer for another is stale
    quint64 attempt_ = 0;             // the current entry's lookup
    int entry_ = -1;
    int entries_ = 0; // entries this walk visits
    QString server_;  // the entry's name, as listed
    QList<QHostAddress> addresses_;
    int address_ = 0;
    bool refusedOnly_ = true; // every address of the entry so far refused
    qint64 sentUsec_ = 0;     // the local clock when the connection was made
    qint64 arrivedUsec_ = 0;  // ... and when the first bytes of the reply came
    ClockDecision decision_;
    qint64 askedMs_ = 0; // steady clock when the step was asked for
    SyncRecord record_;  // this walk so far
    // The correction the last "too large" notice named, until a walk sets
    // the clock: "Update Now" takes no other.
    std::optional<qint64> offered_;
    // A clock before the release date: the first answer, awaiting a second
    // server's word.
    std::optional<ClockDecision> firstAnswer_;
    QString firstServer_;
    QHash<QString, qint64> lastAsked_; // entry name -> steady clock of its last connect
    ServerRefinement refinement_;
    bool seeded_ = false;     // this walk's refinement started from a carried estimate
    bool firstTimed_ = false; // the entry's first connect waited for the predicted tick
    bool slewing_ = false;    // the Stepping state awaits a slew, not a step
    CarriedEstimate carried_;
    QString carriedServer_; // the entry (lower case) the carried estimate is of
};

} // namespace bw

#pragma once
#include "core/ClockKeeper.h"
#include "core/MonotonicClock.h"
#include "core/SettingsRecord.h"
#include "core/SyncHistory.h"
#include "core/SystemClock.h"
#include "core/WalkRecord.h"
#include "net/ServerMemory.h"
#include "net/WalkCourse.h"
#include "net/WalkParts.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

// What walks wait on, and the steady clock that spaces them. Any part left
// empty is the program's Qt one.
struct SyncParts {
    explicit SyncParts(MonotonicClock steady) : monotonic(std::move(steady)) {}
    MonotonicClock monotonic;
    std::unique_ptr<HostResolver> resolver;
    std::unique_ptr<ClientConnection> connection;
    std::unique_ptr<OneShotTimer> attemptTimer; // bounds one entry: lookup and connect
    std::unique_ptr<OneShotTimer> replyTimer;   // bounds the wait for the reply
    std::unique_ptr<OneShotTimer> politeTimer;  // holds an entry back that was asked a moment ago
    // Holds back a walk to come: start-up's, or one after a disturbance.
    std::unique_ptr<OneShotTimer> queueTimer;
    std::unique_ptr<RepeatingTimer> tickTimer; // the scheduled walks
    // The connection and timers that refine the answering server's reading.
    std::unique_ptr<ClientConnection> probeConnection;
    std::unique_ptr<OneShotTimer> probeStartTimer;
    std::unique_ptr<OneShotTimer> probeReplyTimer;
    // The clock the gap between walks is counted on: one that runs while
    // the machine sleeps (CLOCK_BOOTTIME), so that the first walk after a
    // resume is not held back by a minute that passed in sleep. Unset: the
    // steady clock given.
    std::optional<MonotonicClock> sinceBoot;
    // How hard refinement may press a server; none: the first reply alone
    // decides, to the second.
    std::optional<ProbeLimits> refine = ProbeLimits{};
    // The daytime port a walk asks, and how long an entry may take (its
    // lookup and connect, and then its reply).
    quint16 remotePort = 13;
    int timeoutMs = 5000;
};

// The synchronisation client: when walks run. Each walk is an object of its
// own (WalkCourse), made when it starts; it ends in exactly one WalkEnded,
// and is let go. What walks hand on to each other is the memory of the
// servers.
class SyncClient : public QObject {
    Q_OBJECT
public:
    SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts,
               QObject *parent = nullptr);
    ~SyncClient() override;

    // Client half of start-up: when the client is on, arms the timer and
    // has the first walk start as soon as the event loop runs.
    void Start();
    // "Update Now": a walk the user asked for. During a walk, that walk
    // finishes first and this one runs straight after it; a step of a walk
    // nobody asked for that is refused for want of the user's consent is
    // asked again with it instead.
    // `overruleKeeper`: the user, asked, let this walk change a clock that
    // another synchroniser keeps.
    void Connect(bool overruleKeeper = false);
    // Who keeps the clock, asked at every decision; none: this program.
    void SetKeeper(std::function<ClockKeeper()> keeper);
    ClockKeeper Keeper() const { return keeper_ ? keeper_() : ClockKeeper::Us; }
    // The esterror (usec) a correction of ours last told the kernel.
    std::optional<qint64> KernelTold() const { return memory_.KernelTold(); }
    // The system's time service changed its mind: handed to us, the clock
    // is walked soon; taken back, nothing unattended is changed from the
    // next decision on.
    void KeeperChanged(ClockKeeper keeper);
    // The timer's tick: a scheduled walk. A walk under way is never cut
    // short by it, except a contact that accepted and is still silent,
    // which is dropped for a new walk of the same kind. A tick less than a
    // minute after a walk that something else started is skipped.
    void SocketClient_Timer();
    // The wall clock was set by someone else, or the machine slept: what is
    // known of the server's offset is dropped and a walk starts soon, though
    // never within a minute of the last one's start, counted on a clock
    // that runs during sleep (a step awaiting its answer is left to finish).
    void ClockDisturbed();
    static constexpr int DisturbedWalkMs = 2000;
    // The network came back: a walk unless one is under way.
    void NetworkReturned();

    // The tick's interval; zero, negative or NaN stops it. Ticks come at
    // least a minute apart, whatever is asked for. Walks do not move them.
    void SetTimerInterval(double milliseconds);
    static constexpr int MinTickMs = 60000;

    // Whether a walk is queued or under way (a step awaiting its answer included).
    bool Walking() const { return walk_ || parts_.queueTimer->Active(); }

signals:
    // A walk came to its end, whatever the end was.
    void WalkEnded(const bw::SyncRecord &record);
    // The walk turns to the next entry of the list.
    void EntryStarted(const QString &server);
    // The walk is about to step the wall clock by `by`.
    void AboutToStep(bw::ClockStep by);
    // ... and the step was not made.
    void StepNotMade(bw::ClockStep by);

private:
    void Walk(bool interactive, bool overruleKeeper = false);
    void Queue(bool interactive, qint64 ms, bool scheduled);
    void DropWalk();
    void Finish(const WalkFacts &facts);

    const SettingsRecord &settings_;
    SystemClock &clock_;
    SyncParts parts_;
    MonotonicClock sinceBoot_; // the gaps between walks
    ServerMemory memory_;
    bool queuedInteractive_ = false;
    bool queuedScheduled_ = true;
    bool interactiveNext_ = false; // "Update Now" came during this walk
    bool overruleNext_ = false;    // ... letting it change a clock kept elsewhere
    std::function<ClockKeeper()> keeper_;
    std::optional<qint64> lastBeganMs_;       // since boot: the last walk's start
    std::optional<qint64> lastUnscheduledMs_; // ... of one the timer did not start

    std::unique_ptr<WalkCourse> walk_; // the walk under way
    // Walks that ended, let go once the event loop is back: a walk ends from
    // inside its own parts' calls.
    std::vector<std::unique_ptr<WalkCourse>> ended_;
    QTimer sweep_;
};

} // namespace bw

/*
 * Decides when walks over the configured servers run, and holds the one under way in walk_.
 * Start-up, clock disturbances and a keeper change go through the one queue timer, while ticks,
 * the user's request and the network's return reach Walk directly. Walk lends the timers and
 * connections in parts_ to a new WalkCourse, which reports back through Finish. Two start times
 * read from sinceBoot_ keep the walks spaced.
 */
#include "SyncClient.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace bw {

namespace {
template <typename Part, typename Qt> void OrQt(std::unique_ptr<Part> &part)
{
    if (!part)
        part = std::make_unique<Qt>();
}

SyncParts WithQtParts(SyncParts p)
{
    OrQt<HostResolver, QtHostResolver>(p.resolver);
    OrQt<ClientConnection, ClientSocket>(p.connection);
    OrQt<ClientConnection, ClientSocket>(p.probeConnection);
    // Pointers to the members, so that the loop fills parts that are empty and leaves a caller's
    // own timers in place.
    for (auto *timer : {&p.attemptTimer, &p.replyTimer, &p.politeTimer, &p.queueTimer, &p.probeStartTimer,
                        &p.probeReplyTimer})
        OrQt<OneShotTimer, QtOneShotTimer>(*timer);
    OrQt<RepeatingTimer, QtRepeatingTimer>(p.tickTimer);
    return p;
}

QStringList ListedServers(const SettingsRecord &settings)
{
    QStringList servers;
    for (int i = 0; i < ServersInUse(settings); ++i)
        servers << settings.Servers[size_t(i)];
    return servers;
}
} // namespace

// parts_ is declared before sinceBoot_ and memory_, so both can read the clocks out of it once the
// argument has been moved from. settings and clock are kept by reference and must outlive the
// client.
SyncClient::SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts, QObject *parent)
    : QObject(parent), settings_(settings), clock_(clock), parts_(WithQtParts(std::move(parts))),
      sinceBoot_(parts_.sinceBoot.value_or(parts_.monotonic)), memory_(clock, parts_.monotonic)
{
    sweep_.setSingleShot(true);
    connect(&sweep_, &QTimer::timeout, this, [this] { ended_.clear(); });
}

SyncClient::~SyncClient()
{
    DropWalk();
    ended_.clear();
}

void SyncClient::Start()
{
    if (!ClientOn(settings_))
        return;
    // The first walk waits for the event loop, so start-up (the listener,
    // the tray icon) is done before any server is asked.
    Queue(false, 0, true);
    SetTimerInterval(IntervalMs(settings_));
}

void SyncClient::Connect(bool overruleKeeper)
{
    if (!walk_) {
        lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(true, overruleKeeper);
    } else if (!walk_->AskWithConsent()) {
        // Several requests during one walk merge into a single walk after it, which may overrule
        // the keeper if one of them asked for that.
        interactiveNext_ = true;
        overruleNext_ = overruleNext_ || overruleKeeper;
    }
}

void SyncClient::SetKeeper(std::function<ClockKeeper()> keeper)
{
    keeper_ = std::move(keeper);
}

void SyncClient::KeeperChanged(ClockKeeper keeper)
{
    if (KeptElsewhere(keeper) || !ClientOn(settings_) || walk_)
        return;
    // The clock is ours now: a walk soon rather than at the next tick.
    if (!parts_.queueTimer->Active())
        Queue(false, DisturbedWalkMs, false);
}

void SyncClient::NetworkReturned()
{
    if (walk_)
        return;
    lastUnscheduledMs_ = sinceBoot_.Ms();
    Walk(false);
}

void SyncClient::SocketClient_Timer()
{
    if (walk_) {
        if (!walk_->Reading())
            return; // the next tick starts the next walk
        // Read before DropWalk destroys the walk that knows it.
        const bool interactive = walk_->Interactive();
        DropWalk(); // an accepted contact still silent: asked again from the start
        Walk(interactive);
        return;
    }
    // Ticks come a whole interval apart; a walk started otherwise counts too.
    if (lastUnscheduledMs_ && sinceBoot_.Ms() - *lastUnscheduledMs_ < MinTickMs)
        return;
    Walk(false);
}

void SyncClient::ClockDisturbed()
{
    // Done even when the client is off or a step awaits its answer, since the early return below
    // skips only the new walk.
    memory_.Disturbed();
    if (!ClientOn(settings_) || (walk_ && walk_->ChangingClock()))
        return;
    // Queue overwrites the flags of a walk already waiting, so a user's request among them is
    // carried over here.
    bool interactive = parts_.queueTimer->Active() && queuedInteractive_;
    if (walk_) {
        interactive = interactive || walk_->Interactive();
        DropWalk(); // its readings straddle the change
    }
    // A clock set again and again must not start a walk each time.
    const qint64 sinceLast = lastBeganMs_ ? sinceBoot_.Ms() - *lastBeganMs_ : MinTickMs;
    // With the last start 10 s ago this waits 60000 - 10000 = 50000 ms; at 59 s, or with no walk
    // yet, the 2000 ms floor holds.
    Queue(interactive, std::max<qint64>(DisturbedWalkMs, MinTickMs - sinceLast), false);
}

void SyncClient::Queue(bool interactive, qint64 ms, bool scheduled)
{
    queuedInteractive_ = interactive;
    queuedScheduled_ = scheduled;
    parts_.queueTimer->Start(int(ms), [this] {
        if (!queuedScheduled_)
            lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(queuedInteractive_);
    });
}

void SyncClient::SetTimerInterval(double milliseconds)
{
    if (!(milliseconds >= 1)) { // zero, negative, NaN: no ticks
        parts_.tickTimer->Stop();
        return;
    }
    // Clamped while still a double, because converting a value beyond INT_MAX to int is undefined.
    parts_.tickTimer->Start(int(std::clamp(std::floor(milliseconds), double(MinTickMs), double(INT_MAX))),
                            [this] { SocketClient_Timer(); });
}

void SyncClient::Walk(bool interactive, bool overruleKeeper)
{
    parts_.queueTimer->Stop(); // a walk now stands in for the one queued
    if (!ClientOn(settings_))
        return;
    lastBeganMs_ = sinceBoot_.Ms();
    WalkCourse::Parts lent{{*parts_.resolver, *parts_.connection, *parts_.attemptTimer, *parts_.replyTimer,
                            *parts_.politeTimer},
                           {*parts_.probeConnection, *parts_.probeStartTimer, *parts_.probeReplyTimer}};
    walk_ = std::make_unique<WalkCourse>(
        clock_, parts_.monotonic, memory_, lent,
        EntryWalk::List{ListedServers(settings_), parts_.remotePort, parts_.timeoutMs, parts_.refine},
        interactive,
        WalkCourse::Events{[this](const QString &server) { emit EntryStarted(server); },
                           {[this](ClockStep by) { emit AboutToStep(by); },
                            [this](ClockStep by) { emit StepNotMade(by); }},
                           [this](const WalkFacts &facts) { Finish(facts); }});
    walk_->SetKeeper(keeper_, overruleKeeper);
    walk_->Start();
}

// Finish is not run, so a dropped walk emits no WalkEnded.
void SyncClient::DropWalk()
{
    walk_.reset();
}

void SyncClient::Finish(const WalkFacts &facts)
{
    // Leaves walk_ null before WalkEnded goes out, so a receiver that calls Connect starts a walk
    // at once.
    ended_.push_back(std::move(walk_));
    sweep_.start(0);
    emit WalkEnded(BuildRecord(facts));
    if (interactiveNext_) {
        interactiveNext_ = false;
        lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(true, std::exchange(overruleNext_, false));
    }
}

} // namespace bw

#include "moc_SyncClient.cpp"

#include "SyncClient.h"

#include "QtWalkParts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace bw {

namespace {
EntryWalk::Parts EntryParts(SyncParts &p)
{
    return {std::move(p.resolver),   std::move(p.connection),  std::move(p.attemptTimer),
            std::move(p.replyTimer), std::move(p.politeTimer), p.monotonic};
}

QStringList ListedServers(const SettingsRecord &settings)
{
    QStringList servers;
    for (int i = 0; i < ServersInUse(settings); ++i)
        servers << settings.Servers[size_t(i)];
    return servers;
}
} // namespace

SyncClient::SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts, QObject *parent)
    : QObject(parent), settings_(settings), clock_(clock),
      monotonic_(parts.monotonic.IsSet() ? parts.monotonic : MonotonicClock::Machine()),
      sinceBoot_(parts.sinceBoot.IsSet()       ? parts.sinceBoot
                     : parts.monotonic.IsSet() ? parts.monotonic
                                               : MonotonicClock::SinceBoot()),
      queued_(parts.queueTimer ? std::move(parts.queueTimer) : std::make_unique<QtOneShotTimer>()),
      port_(parts.remotePort), timeout_(parts.timeoutMs),
      corrector_(clock, monotonic_,
                 {[this](ClockStep by) { emit AboutToStep(by); },
                  [this](ClockStep by) { emit StepNotMade(by); }}),
      entries_(clock, EntryParts(parts),
               {[this](const QString &server) { emit EntryStarted(server); },
                [this](const EntryWalk::Answer &answer) { course_.Answered(answer); },
                [this] { course_.ListDone(int(entries_.Tried().size())); },
                [this](const QString &server) { return course_.FirstWaitMs(server); }}),
      course_(clock, corrector_, std::move(parts.refinement), parts.refine,
              {[this] { entries_.Next(); }, [this](const QString &server) { entries_.Asked(server); },
               [this](const WalkFacts &facts) { Finish(facts); }})
{
    connect(&tick_, &QTimer::timeout, this, &SyncClient::SocketClient_Timer);
}

SyncClient::~SyncClient()
{
    DropWalk();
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
    if (!walking_) {
        lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(true, overruleKeeper);
    } else if (corrector_.AwaitsUnattendedStep()) {
        corrector_.AskWithConsent();
    } else {
        interactiveNext_ = true;
        overruleNext_ = overruleNext_ || overruleKeeper;
    }
}

void SyncClient::SetKeeper(std::function<ClockKeeper()> keeper)
{
    keeper_ = keeper;
    course_.SetKeeper(std::move(keeper));
}

void SyncClient::KeeperChanged(ClockKeeper keeper)
{
    if (KeptElsewhere(keeper) || !ClientOn(settings_) || walking_ || corrector_.Busy())
        return;
    // The clock is ours now: a walk soon rather than at the next tick.
    if (!queued_->Active())
        Queue(false, DisturbedWalkMs, false);
}

void SyncClient::NetworkReturned()
{
    if (walking_)
        return;
    lastUnscheduledMs_ = sinceBoot_.Ms();
    Walk(false);
}

void SyncClient::SocketClient_Timer()
{
    if (walking_) {
        if (!entries_.Reading())
            return; // the next tick starts the next walk
        const bool interactive = interactive_;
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
    corrector_.Disturbed();
    if (!ClientOn(settings_) || corrector_.Busy())
        return;
    bool interactive = queued_->Active() && queuedInteractive_;
    if (walking_) {
        interactive = interactive || interactive_;
        DropWalk(); // its readings straddle the change
    }
    // A clock set again and again must not start a walk each time.
    const qint64 sinceLast = lastBeganMs_ ? sinceBoot_.Ms() - *lastBeganMs_ : MinTickMs;
    Queue(interactive, std::max<qint64>(DisturbedWalkMs, MinTickMs - sinceLast), false);
}

void SyncClient::Queue(bool interactive, qint64 ms, bool scheduled)
{
    queuedInteractive_ = interactive;
    queuedScheduled_ = scheduled;
    queued_->Start(int(ms), [this] {
        if (!queuedScheduled_)
            lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(queuedInteractive_);
    });
}

void SyncClient::SetTimerInterval(double milliseconds)
{
    interval_ = milliseconds;
    if (!(milliseconds >= 1)) { // zero, negative, NaN: no ticks
        tick_.stop();
        return;
    }
    tick_.start(int(std::clamp(std::floor(milliseconds), double(MinTickMs), double(INT_MAX))));
}

void SyncClient::Walk(bool interactive, bool overruleKeeper)
{
    queued_->Stop(); // a walk now stands in for the one queued
    if (!ClientOn(settings_))
        return;
    walking_ = true;
    interactive_ = interactive;
    lastBeganMs_ = sinceBoot_.Ms();
    course_.Begin(interactive, port_, overruleKeeper);
    entries_.Begin(ListedServers(settings_), port_, timeout_);
}

void SyncClient::DropWalk()
{
    course_.Stop();
    entries_.Stop();
    walking_ = false;
}

void SyncClient::Finish(WalkFacts facts)
{
    facts.tried = entries_.Tried();
    facts.when = clock_.LocalNow();
    const SyncRecord record = BuildRecord(facts);
    entries_.Stop();
    walking_ = false;
    emit WalkEnded(record);
    if (interactiveNext_) {
        interactiveNext_ = false;
        lastUnscheduledMs_ = sinceBoot_.Ms();
        Walk(true, std::exchange(overruleNext_, false));
    }
}

} // namespace bw

#include "moc_SyncClient.cpp"

#include "EntryWalk.h"

namespace bw {

EntryWalk::EntryWalk(SystemClock &clock, Parts parts, ServerMemory &memory, List list, Events events)
    : parts_(parts), memory_(memory), list_(std::move(list)), events_(std::move(events)),
      query_(clock, {parts.connection, parts.replyTimer})
{
}

EntryWalk::~EntryWalk()
{
    Stop();
}

void EntryWalk::Stop()
{
    if (phase_ == Phase::Stopped) // the parts may already serve the next walk
        return;
    StopContact();
    parts_.politeTimer.Stop();
    phase_ = Phase::Stopped;
}

void EntryWalk::StopContact()
{
    parts_.resolver.Cancel(); // a lookup given up answers no one
    parts_.attemptTimer.Stop();
    query_.Stop();
}

void EntryWalk::Next()
{
    if (phase_ == Phase::Stopped)
        return;
    StopContact();
    if (++entry_ >= list_.servers.size()) {
        Stop();
        events_.exhausted();
        return;
    }
    const QString &server = list_.servers[entry_];
    tried_ << TriedEntry{server, EntryFate::NotFound};
    if (events_.entryStarted)
        events_.entryStarted(server);
    // A server connected to a moment ago (by the walk a tick dropped, or the
    // one before "Update Now") is given its few seconds first.
    const qint64 wait = memory_.PoliteWaitMs(server);
    if (wait > 0) {
        phase_ = Phase::Waiting;
        parts_.politeTimer.Start(int(wait), [this] { BeginEntry(); });
        return;
    }
    BeginEntry();
}

void EntryWalk::BeginEntry()
{
    addresses_.clear();
    address_ = 0;
    firstTimed_ = false;
    phase_ = Phase::LookingUp;
    // One bound for the whole entry: the lookup and every address's connect.
    parts_.attemptTimer.Start(list_.timeoutMs, [this] {
        if (phase_ == Phase::LookingUp || phase_ == Phase::Connecting)
            Failed(phase_ == Phase::LookingUp ? EntryFate::NotFound : EntryFate::Silent);
    });
    parts_.resolver.Lookup(list_.servers[entry_], [this](const QList<QHostAddress> &addresses) {
        if (phase_ == Phase::LookingUp)
            OnResolved(addresses);
    });
}

void EntryWalk::OnResolved(const QList<QHostAddress> &addresses)
{
    addresses_ = addresses;
    address_ = 0;
    phase_ = Phase::Connecting;
    TryNextAddress();
}

void EntryWalk::TryNextAddress()
{
    if (address_ >= addresses_.size()) {
        // Every address refused or could not be reached at once.
        Failed(addresses_.isEmpty() ? EntryFate::NotFound : EntryFate::Refused);
        return;
    }
    if (!firstTimed_) {
        firstTimed_ = true;
        const qint64 wait = list_.refine ? memory_.FirstWaitMs(list_.servers[entry_], *list_.refine) : 0;
        if (wait > 0) {
            parts_.politeTimer.Start(int(wait), [this] {
                if (phase_ == Phase::Connecting)
                    Connect();
            });
            return;
        }
    }
    Connect();
}

void EntryWalk::Connect()
{
    memory_.Asked(list_.servers[entry_]);
    query_.Ask(
        addresses_[address_++], list_.port, {list_.timeoutMs, true},
        [this](const DaytimeQuery::Result &result) { OnAnswer(result); },
        [this] {
            parts_.attemptTimer.Stop();
            phase_ = Phase::Reading;
        });
}

void EntryWalk::OnAnswer(const DaytimeQuery::Result &result)
{
    if (result.fate == EntryFate::Refused) {
        TryNextAddress(); // the name's next address, within the same bound
        return;
    }
    if (result.fate != EntryFate::Answered) {
        Failed(result.fate);
        return;
    }
    tried_.last().fate = EntryFate::Answered;
    phase_ = Phase::Waiting;
    events_.answered(Answer{list_.servers[entry_], addresses_[address_ - 1], result.sample});
}

void EntryWalk::Failed(EntryFate fate)
{
    tried_.last().fate = fate;
    Next();
}

} // namespace bw

#include "EntryWalk.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"

namespace bw {

namespace {
EntryWalk::Parts WithQtParts(EntryWalk::Parts parts)
{
    if (!parts.resolver)
        parts.resolver = std::make_unique<QtHostResolver>();
    if (!parts.attemptTimer)
        parts.attemptTimer = std::make_unique<QtOneShotTimer>();
    if (!parts.politeTimer)
        parts.politeTimer = std::make_unique<QtOneShotTimer>();
    if (!parts.monotonic.IsSet())
        parts.monotonic = MonotonicClock::Machine();
    return parts;
}
} // namespace

EntryWalk::EntryWalk(SystemClock &clock, Parts parts, Events events)
    : parts_(WithQtParts(std::move(parts))), events_(std::move(events)),
      query_(clock, {std::move(parts_.connection), std::move(parts_.replyTimer)})
{
}

void EntryWalk::Begin(const QStringList &servers, quint16 port, int timeoutMs)
{
    Stop();
    servers_ = servers;
    port_ = port;
    timeoutMs_ = timeoutMs;
    tried_.clear();
    Next();
}

void EntryWalk::Stop()
{
    StopContact();
    parts_.politeTimer->Stop();
    entry_ = -1;
}

void EntryWalk::StopContact()
{
    ++lookup_;
    parts_.resolver->Cancel();
    parts_.attemptTimer->Stop();
    query_.Stop();
}

QString EntryWalk::Key() const
{
    return servers_[entry_].toLower();
}

void EntryWalk::Asked(const QString &server)
{
    lastAsked_.insert(server.toLower(), parts_.monotonic.Ms());
}

void EntryWalk::Next()
{
    StopContact();
    if (++entry_ >= servers_.size()) {
        entry_ = -1;
        if (events_.exhausted)
            events_.exhausted();
        return;
    }
    tried_ << TriedEntry{servers_[entry_], EntryFate::NotFound};
    if (events_.entryStarted)
        events_.entryStarted(servers_[entry_]);
    // A server connected to a moment ago (by the walk a tick dropped, or the
    // one before "Update Now") is given its few seconds first.
    const auto last = lastAsked_.constFind(Key());
    const qint64 wait = last == lastAsked_.cend() ? 0 : *last + PoliteMs - parts_.monotonic.Ms();
    if (wait > 0) {
        phase_ = Phase::Waiting;
        parts_.politeTimer->Start(int(wait), [this] { BeginEntry(); });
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
    parts_.attemptTimer->Start(timeoutMs_, [this] {
        if (phase_ == Phase::LookingUp || phase_ == Phase::Connecting)
            Failed(phase_ == Phase::LookingUp ? EntryFate::NotFound : EntryFate::Silent);
    });
    const quint64 lookup = lookup_;
    parts_.resolver->Lookup(servers_[entry_], [this, lookup](const QList<QHostAddress> &addresses) {
        if (lookup == lookup_ && phase_ == Phase::LookingUp) // else an entry or walk given up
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
        const qint64 wait = events_.firstWaitMs ? events_.firstWaitMs(servers_[entry_]) : 0;
        if (wait > 0) {
            parts_.politeTimer->Start(int(wait), [this] {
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
    Asked(servers_[entry_]);
    query_.Ask(
        addresses_[address_++], port_, {timeoutMs_, true},
        [this](const DaytimeQuery::Result &result) { OnAnswer(result); },
        [this] {
            parts_.attemptTimer->Stop();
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
    if (events_.answered)
        events_.answered(Answer{servers_[entry_], addresses_[address_ - 1], result.sample});
}

void EntryWalk::Failed(EntryFate fate)
{
    tried_.last().fate = fate;
    Next();
}

} // namespace bw

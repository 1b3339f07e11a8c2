#include "SyncClient.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"
#include "ReleaseFloor.h"
#include "core/ReplyParser.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <climits>
#include <cmath>

namespace bw {

namespace {

// A reply is whole once a line end follows some text. NIST's line starts with
// a line feed of its own, so leading line ends do not count.
bool HasLineEnd(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r'))
        ++i;
    return bytes.indexOf('\n', i) >= 0;
}

// The most one read takes from the connection.
constexpr qint64 kBufferSize = 1024;

SyncParts WithQtParts(SyncParts parts)
{
    if (!parts.resolver)
        parts.resolver = std::make_unique<QtHostResolver>();
    if (!parts.connection)
        parts.connection = std::make_unique<ClientSocket>();
    if (!parts.attemptTimer)
        parts.attemptTimer = std::make_unique<QtOneShotTimer>();
    if (!parts.replyTimer)
        parts.replyTimer = std::make_unique<QtOneShotTimer>();
    if (!parts.politeTimer)
        parts.politeTimer = std::make_unique<QtOneShotTimer>();
    if (!parts.steadyMs) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        parts.steadyMs = [started] { return started->elapsed(); };
    }
    return parts;
}

// Refusals that the same step, asked for with the user's consent, may pass.
bool WantsInteraction(ClockResult result)
{
    return result == ClockResult::StepTooLarge || result == ClockResult::BudgetSpent ||
        result == ClockResult::NotAuthorized;
}

} // namespace

SyncClient::SyncClient(const SettingsRecord &settings, SystemClock &clock, SyncParts parts, QObject *parent)
    : QObject(parent), settings_(settings), clock_(clock), parts_(WithQtParts(std::move(parts))),
      refinement_(clock, std::move(parts_.refinement))
{
    parts_.connection->SetEvents({[this] { OnConnected(); }, [this] { OnConnectFailed(); },
                                  [this] { OnDataArrived(); }, [this] { OnPeerClosed(); }});
    connect(&tick_, &QTimer::timeout, this, &SyncClient::SocketClient_Timer);
    firstWalk_.setSingleShot(true);
    connect(&firstWalk_, &QTimer::timeout, this, [this] { Walk(false); });
}

SyncClient::~SyncClient()
{
    parts_.connection->SetEvents({});
    DropWalk();
}

void SyncClient::Start()
{
    if (!ClientOn(settings_))
        return;
    // The first walk waits for the event loop, so start-up (the listener,
    // the tray icon) is done before any server is asked.
    firstWalk_.start(0);
    SetTimerInterval(IntervalMs(settings_));
}

void SyncClient::Connect()
{
    if (state_ == State::Idle) {
        Walk(true);
    } else if (state_ == State::Stepping && !interactive_ && !slewing_) {
        askWithInteraction_ = true;
    } else {
        interactiveNext_ = true;
    }
}

void SyncClient::SocketClient_Timer()
{
    if (state_ == State::Reading) {
        DropWalk(); // an accepted contact still silent: asked again from the start
    } else if (state_ != State::Idle) {
        return; // the next tick starts the next walk
    }
    Walk(false);
}

void SyncClient::ClockDisturbed()
{
    carried_.Drop();
    carriedServer_.clear();
    if (!ClientOn(settings_) || state_ == State::Stepping)
        return;
    if (state_ != State::Idle)
        DropWalk(); // its readings straddle the change
    firstWalk_.start(DisturbedWalkMs);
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

void SyncClient::Walk(bool interactive)
{
    firstWalk_.stop(); // a walk now stands in for the one start-up queued
    if (!ClientOn(settings_))
        return;
    // The next tick comes a whole interval after this walk began, so no two
    // walks start closer than the shortest interval.
    if (tick_.isActive())
        tick_.start();
    ++walk_;
    interactive_ = interactive;
    askWithInteraction_ = false;
    entries_ = ServersInUse(settings_);
    entry_ = -1;
    record_ = SyncRecord{};
    record_.interactive = interactive;
    firstAnswer_.reset();
    NextEntry();
}

void SyncClient::DropWalk()
{
    if (state_ == State::Refining) // its last probe went out before now
        lastAsked_.insert(server_.toLower(), parts_.steadyMs());
    refinement_.Stop();
    ++walk_;
    StopContact();
    parts_.politeTimer->Stop();
    state_ = State::Idle;
}

void SyncClient::StopContact()
{
    ++attempt_;
    parts_.resolver->Cancel();
    parts_.attemptTimer->Stop();
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
}

void SyncClient::NextEntry()
{
    StopContact();
    if (++entry_ >= entries_) {
        if (firstAnswer_) {
            // No second server answered: one server's word is all there is,
            // and a clock before the release date is wrong by far more.
            TakeFirstAnswer();
            return;
        }
        Finish(SyncOutcome::NoAnswer);
        return;
    }
    server_ = settings_.Servers[size_t(entry_)];
    record_.tried << TriedEntry{server_, EntryFate::NotFound};
    // A server connected to a moment ago (by the walk a tick dropped, or the
    // one before "Update Now") is given its few seconds first.
    const auto last = lastAsked_.constFind(server_.toLower());
    const qint64 wait = last == lastAsked_.cend() ? 0 : *last + PoliteMs - parts_.steadyMs();
    if (wait > 0) {
        state_ = State::Waiting;
        parts_.politeTimer->Start(int(wait), [this] { BeginEntry(); });
        return;
    }
    BeginEntry();
}

void SyncClient::BeginEntry()
{
    addresses_.clear();
    address_ = 0;
    refusedOnly_ = true;
    firstTimed_ = false;
    state_ = State::LookingUp;
    emit EntryStarted(server_);
    // One bound for the whole entry: the lookup and every address's connect.
    parts_.attemptTimer->Start(timeout_, [this] {
        if (state_ == State::LookingUp || state_ == State::Connecting)
            EntryFailed(state_ == State::LookingUp ? EntryFate::NotFound : EntryFate::Silent);
    });
    const quint64 attempt = attempt_;
    parts_.resolver->Lookup(server_, [this, attempt](const QList<QHostAddress> &addresses) {
        OnResolved(attempt, addresses);
    });
}

void SyncClient::OnResolved(quint64 attempt, const QList<QHostAddress> &addresses)
{
    if (attempt != attempt_ || state_ != State::LookingUp)
        return; // the answer of an entry or walk given up
    addresses_ = addresses;
    address_ = 0;
    state_ = State::Connecting;
    TryNextAddress();
}

void SyncClient::TryNextAddress()
{
    if (address_ >= addresses_.size()) {
        EntryFailed(addresses_.isEmpty() ? EntryFate::NotFound
                        : refusedOnly_   ? EntryFate::Refused
                                         : EntryFate::Silent);
        return;
    }
    if (!firstTimed_) {
        // A server whose offset is carried from the last walk is first asked
        // at its predicted tick, so that this reading already narrows it.
        firstTimed_ = true;
        const qint64 wait = FirstConnectWaitUsec();
        if (wait > 0) {
            parts_.politeTimer->Start(int(wait / 1000), [this] {
                if (state_ == State::Connecting)
                    TryNextAddress();
            });
            return;
        }
    }
    lastAsked_.insert(server_.toLower(), parts_.steadyMs());
    // Read just before connect(): the server reads its clock some time after
    // this, when it accepts, and never before.
    sentUsec_ = clock_.MicrosecondsSinceEpoch();
    parts_.connection->ConnectTo(addresses_[address_++], port_);
}

qint64 SyncClient::FirstConnectWaitUsec() const
{
    if (!parts_.refine || carriedServer_ != server_.toLower())
        return 0;
    const std::optional<OffsetEstimate> carried = carried_.At(MonoUsec());
    if (!carried)
        return 0;
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    ProbePlan plan(now, *parts_.refine);
    plan.Seed(*carried);
    const std::optional<qint64> at = plan.Next(now);
    return at ? std::clamp<qint64>(*at - now, 0, 1'000'000) : 0;
}

void SyncClient::EntryFailed(EntryFate fate)
{
    record_.tried.last().fate = fate;
    NextEntry();
}

void SyncClient::OnConnected()
{
    if (state_ != State::Connecting)
        return;
    arrivedUsec_ = 0;
    parts_.attemptTimer->Stop();
    state_ = State::Reading;
    parts_.replyTimer->Start(timeout_, [this] { OnReplyTimeout(); });
    OnDataArrived(); // bytes may have come with the connection
}

void SyncClient::OnConnectFailed()
{
    if (state_ == State::Connecting)
        TryNextAddress(); // the name's next address, within the same bound
}

void SyncClient::OnDataArrived()
{
    if (state_ != State::Reading)
        return;
    const qint64 available = parts_.connection->Available();
    if (available > 0 && arrivedUsec_ == 0)
        arrivedUsec_ = clock_.MicrosecondsSinceEpoch();
    if (available >= MaxReplyBytes || HasLineEnd(parts_.connection->Peek(MaxReplyBytes)))
        ReadWhatArrived();
}

void SyncClient::OnPeerClosed()
{
    if (state_ != State::Reading)
        return;
    if (parts_.connection->Available() > 0)
        ReadWhatArrived();
    else
        EntryFailed(EntryFate::Closed);
}

void SyncClient::OnReplyTimeout()
{
    if (state_ != State::Reading)
        return;
    if (parts_.connection->Available() > 0)
        ReadWhatArrived(); // a line without its end: read what there is
    else
        EntryFailed(EntryFate::Mute);
}

void SyncClient::ReadWhatArrived()
{
    qint16 length = qint16(std::min<qint64>(parts_.connection->Available(), MaxReplyBytes));
    SocketClient_Read(length, 0);
}

void SyncClient::SocketClient_Read(qint16 &DataLength, qint16 IsUrgent)
{
    Q_UNUSED(IsUrgent);
    if (state_ != State::Reading) {
        DataLength = 0;
        return;
    }
    // The local date gives the century of a two-digit year.
    const QDateTime before = clock_.LocalNow();
    if (arrivedUsec_ == 0)
        arrivedUsec_ = clock_.MicrosecondsSinceEpoch();
    parts_.replyTimer->Stop();

    const QByteArray text = parts_.connection->Read(std::clamp<qint64>(DataLength, 0, kBufferSize));
    DataLength = qint16(text.size());
    parts_.connection->Abort(); // one line is all a daytime server says

    // The zoned forms, the line-end cut and the fixed positions, the other
    // known forms; a form without a zone is local time.
    const auto reading = ReadDaytimeReply(text, before.date());
    if (!reading || !reading->DateTime().isValid()) {
        // No time in it: as good as no answer, so the next entry is asked.
        EntryFailed(EntryFate::Unreadable);
        return;
    }
    Decide(*reading);
}

void SyncClient::Decide(const DaytimeReading &reading)
{
    // Decided before any clock change, whoever then makes it: the program
    // itself (running with the right) is held to the same rules as the
    // service. A readable reply ends the walk whatever the rules say of it:
    // asking on for a smaller answer would defeat them.
    const ClockSample first{reading.UtcSeconds(), sentUsec_, arrivedUsec_, interactive_};
    decision_ = DecideClockStep(first);
    if (interactive_ && offered_)
        decision_ = HoldToOffer(decision_, *offered_);
    record_.tried.last().fate = EntryFate::Answered;
    if (firstAnswer_) {
        Confirm();
        return;
    }
    record_.server = server_;
    record_.step = decision_.Step();
    if (!interactive_ && decision_.kind == ClockDecision::Kind::Step &&
        arrivedUsec_ < BW_RELEASE_FLOOR_SECONDS * 1000000) {
        // Unattended, on a clock before the release date: any time up to
        // 2100 would be taken, so the next entry that answers must agree.
        record_.deadBattery = true;
        firstAnswer_ = decision_;
        firstServer_ = server_;
        NextEntry();
        return;
    }
    if (parts_.refine && WorthRefining(decision_)) {
        std::optional<OffsetEstimate> carried;
        if (carriedServer_ == server_.toLower())
            carried = carried_.At(MonoUsec());
        seeded_ = carried.has_value();
        state_ = State::Refining;
        const quint64 walk = walk_;
        refinement_.Begin(
            addresses_[address_ - 1], port_, first, carried,
            [this, walk](const ProbePlan &plan) {
                if (walk == walk_ && state_ == State::Refining)
                    Refined(plan);
            },
            *parts_.refine);
        return;
    }
    if (decision_.kind == ClockDecision::Kind::Step) {
        OffsetEstimate single;
        single.Add(first);
        KeepEstimate(single);
    }
    switch (decision_.kind) {
    case ClockDecision::Kind::NoStep:
        record_.step = ClockStep{};
        record_.instant = clock_.LocalNow();
        Finish(SyncOutcome::InStep);
        return;
    case ClockDecision::Kind::Step:
        Step();
        return;
    case ClockDecision::Kind::TooLarge:
        offered_ = decision_.correctionUsec; // what the notice will show
        Finish(SyncOutcome::TooLarge);
        return;
    case ClockDecision::Kind::Implausible:
        record_.refusal = ClockResult::Implausible;
        record_.instant = QDateTime::fromMSecsSinceEpoch(decision_.serverUsec / 1000);
        Finish(SyncOutcome::Implausible);
        return;
    }
}

void SyncClient::KeepEstimate(const OffsetEstimate &estimate)
{
    if (carriedServer_ != server_.toLower())
        carried_.Drop(); // another server's clock: its drift says nothing of this one
    carriedServer_ = server_.toLower();
    carried_.Keep(estimate, MonoUsec());
}

void SyncClient::Refined(const ProbePlan &plan)
{
    lastAsked_.insert(server_.toLower(), parts_.steadyMs());
    const OffsetEstimate &estimate = plan.Estimate();
    if (seeded_ && !plan.Seeded())
        carried_.Drop(); // refuted: the clocks moved in a way not accounted for
    KeepEstimate(estimate);
    record_.uncertaintyUsec = estimate.UncertaintyUsec();
    const Correction correction = ChooseCorrection(estimate);
    record_.step = ClockStep::Forward(correction.offsetUsec);
    switch (correction.kind) {
    case Correction::Kind::LeaveAlone:
        record_.instant = clock_.LocalNow();
        Finish(SyncOutcome::InStep);
        return;
    case Correction::Kind::Slew:
        Slew(correction.offsetUsec);
        return;
    case Correction::Kind::Step:
        decision_.correctionUsec = correction.offsetUsec;
        Step();
        return;
    }
}

void SyncClient::Slew(qint64 offsetUsec)
{
    state_ = State::Stepping;
    slewing_ = true;
    const quint64 walk = walk_;
    QPointer<SyncClient> self(this);
    clock_.SlewBy(offsetUsec, [self, walk, offsetUsec](const ClockOutcome &outcome) {
        if (self)
            self->OnSlewed(walk, offsetUsec, outcome);
    });
}

void SyncClient::OnSlewed(quint64 walk, qint64 offsetUsec, const ClockOutcome &outcome)
{
    if (walk != walk_ || state_ != State::Stepping)
        return;
    slewing_ = false;
    if (outcome.result != ClockResult::Ok) {
        record_.refusal = outcome.result;
        record_.detail = outcome.detail;
        Finish(SyncOutcome::ClockNotSet);
        return;
    }
    carried_.Slewed(offsetUsec, MonoUsec());
    record_.slewed = true;
    // What the clock reads once the slew is taken up.
    record_.instant = QDateTime::fromMSecsSinceEpoch((clock_.MicrosecondsSinceEpoch() + offsetUsec) / 1000);
    Finish(SyncOutcome::Stepped);
}

void SyncClient::Confirm()
{
    record_.witness = server_;
    record_.witnessStep = decision_.Step();
    const bool agree = decision_.kind != ClockDecision::Kind::Implausible &&
        AnswersAgree(*firstAnswer_, decision_);
    if (!agree) {
        record_.server = firstServer_;
        record_.step = firstAnswer_->Step();
        record_.instant = QDateTime::fromMSecsSinceEpoch(firstAnswer_->serverUsec / 1000);
        Finish(SyncOutcome::Disagreed);
        return;
    }
    TakeFirstAnswer();
}

void SyncClient::TakeFirstAnswer()
{
    // The first answer's correction still holds: the local clock has not
    // been changed since it was measured.
    StopContact();
    decision_ = *firstAnswer_;
    server_ = firstServer_;
    record_.server = firstServer_;
    record_.step = decision_.Step();
    Step();
}

void SyncClient::Step()
{
    state_ = State::Stepping;
    slewing_ = false;
    const quint64 walk = walk_;
    askedMs_ = parts_.steadyMs();
    // Read just before the step, so time spent since the reply came is kept.
    const qint64 target = decision_.TargetAt(clock_.MicrosecondsSinceEpoch());
    emit AboutToStep(decision_.correctionUsec);
    QPointer<SyncClient> self(this);
    clock_.StepFrom(server_, target, interactive_, [self, walk, target](const ClockOutcome &outcome) {
        if (self)
            self->OnStepped(walk, target, outcome);
    });
}

void SyncClient::OnStepped(quint64 walk, qint64 targetUsec, const ClockOutcome &outcome)
{
    if (walk != walk_ || state_ != State::Stepping)
        return; // only a client going away drops a walk that is stepping
    if (outcome.result != ClockResult::Ok) {
        if (askWithInteraction_ && !interactive_ && WantsInteraction(outcome.result)) {
            // "Update Now" came while this step was asked for without it.
            interactive_ = record_.interactive = true;
            Step();
            return;
        }
        record_.refusal = outcome.result;
        record_.detail = outcome.detail;
        Finish(SyncOutcome::ClockNotSet);
        return;
    }
    // A service may hold the step back (a password prompt) and then set the
    // target plus the time it waited: the clock reads that later instant.
    const qint64 waitedUsec = std::max<qint64>(0, parts_.steadyMs() - askedMs_) * 1000;
    carried_.Stepped(decision_.correctionUsec, MonoUsec());
    record_.instant = QDateTime::fromMSecsSinceEpoch((targetUsec + waitedUsec) / 1000);
    Finish(SyncOutcome::Stepped);
}

void SyncClient::Finish(SyncOutcome outcome)
{
    StopContact();
    firstAnswer_.reset();
    state_ = State::Idle;
    slewing_ = false;
    record_.outcome = outcome;
    if (outcome == SyncOutcome::Stepped || outcome == SyncOutcome::InStep)
        offered_.reset();
    record_.when = clock_.LocalNow();
    const SyncRecord record = std::move(record_);
    record_ = SyncRecord{};
    emit WalkEnded(record);
    if (interactiveNext_) {
        interactiveNext_ = false;
        Walk(true);
    }
}

} // namespace bw

#include "moc_SyncClient.cpp"

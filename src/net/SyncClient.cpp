#include "SyncClient.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"
#include "core/DateValue.h"
#include "core/ReplyParser.h"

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
    return parts;
}

} // namespace

SyncClient::SyncClient(mdlOptions &options, SystemClock &clock, QObject *parent)
    : SyncClient(options, clock, SyncParts{}, parent)
{
}

SyncClient::SyncClient(mdlOptions &options, SystemClock &clock, SyncParts parts, QObject *parent)
    : QObject(parent), options_(options), clock_(clock), parts_(WithQtParts(std::move(parts)))
{
    parts_.connection->SetEvents({[this] { OnConnected(); }, [this] { OnConnectFailed(); },
                                  [this] { OnDataArrived(); }, [this] { OnPeerClosed(); }});
    connect(&tick_, &QTimer::timeout, this, &SyncClient::SocketClient_Timer);
    firstWalk_.setSingleShot(true);
    connect(&firstWalk_, &QTimer::timeout, this, [this] { Walk(false); });
    options_.SetClientTimer(this);
}

SyncClient::~SyncClient()
{
    options_.SetClientTimer(nullptr);
    parts_.connection->SetEvents({});
    DropWalk();
}

void SyncClient::SetStatusView(SyncStatusView *view) { view_ = view; }
void SyncClient::SetNotice(SyncNotice *notice) { notice_ = notice; }

void SyncClient::Start()
{
    if (!ClientOn(options_.Settings))
        return;
    // The first walk waits for the event loop, so start-up (the listener,
    // the tray icon) is done before any server is asked.
    firstWalk_.start(0);
    SetTimerInterval(IntervalMs(options_.Settings));
}

void SyncClient::Connect()
{
    Walk(true);
}

void SyncClient::SocketClient_Timer()
{
    Walk(false);
}

void SyncClient::SetTimerInterval(double milliseconds)
{
    interval_ = milliseconds;
    if (!(milliseconds >= 1)) { // zero, negative, NaN: no ticks
        tick_.stop();
        return;
    }
    tick_.start(int(std::min(std::floor(milliseconds), double(INT_MAX))));
}

void SyncClient::Walk(bool interactive)
{
    firstWalk_.stop(); // a walk now stands in for the one start-up queued
    if (!ClientOn(options_.Settings))
        return;
    // A walk under way, or a server that accepted and never answered, must
    // not hold this one: it is dropped with its contact, and this walk starts
    // again from entry 0.
    DropWalk();
    interactive_ = interactive;
    entries_ = ServersInUse(options_.Settings);
    entry_ = -1;
    state_ = State::LookingUp;
    NextEntry();
}

void SyncClient::DropWalk()
{
    ++walk_;
    ++attempt_;
    parts_.resolver->Cancel();
    parts_.attemptTimer->Stop();
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
    state_ = State::Idle;
}

void SyncClient::NextEntry()
{
    ++attempt_;
    parts_.resolver->Cancel();
    parts_.connection->Abort();
    if (++entry_ >= entries_) {
        EndWalk(false); // nobody answered
        return;
    }
    server_ = options_.Settings.Servers[size_t(entry_)];
    addresses_.clear();
    address_ = 0;
    state_ = State::LookingUp;
    // One bound for the whole entry: the lookup and every address's connect.
    parts_.attemptTimer->Start(timeout_, [this] {
        if (state_ == State::LookingUp || state_ == State::Connecting)
            EntryFailed();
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
        EntryFailed();
        return;
    }
    parts_.connection->ConnectTo(addresses_[address_++], port_);
}

void SyncClient::EntryFailed()
{
    parts_.attemptTimer->Stop();
    NextEntry();
}

void SyncClient::OnConnected()
{
    if (state_ != State::Connecting)
        return;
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
        EndWalk(false); // closed without a word
}

void SyncClient::OnReplyTimeout()
{
    if (state_ != State::Reading)
        return;
    if (parts_.connection->Available() > 0)
        ReadWhatArrived(); // a line without its end: read what there is
    else
        EndWalk(false);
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
    // One reading gives the time before and the century of a two-digit year.
    const QDateTime before = clock_.LocalNow();
    parts_.replyTimer->Stop();

    const QByteArray text =
        parts_.connection->Read(std::clamp<qint64>(DataLength, 0, kBufferSize));
    DataLength = qint16(text.size());
    parts_.connection->Abort(); // one line is all a daytime server says

    // The line-end cut, the fixed positions and the other known forms, read
    // as the local time to set.
    QDateTime target;
    if (const auto reading = ReadDaytimeReply(text, before.date()))
        target = reading->Local();
    if (!target.isValid()) { // no date and time in it: the clock is not touched
        EndWalk(false);
        return;
    }
    Step(target, before);
}

void SyncClient::Step(const QDateTime &target, const QDateTime &before)
{
    state_ = State::Stepping;
    const quint64 walk = walk_;
    const QString server = server_;
    QPointer<SyncClient> self(this);
    clock_.StepTo(target.toMSecsSinceEpoch() * 1000, interactive_,
                  [self, walk, before, target, server](const ClockOutcome &outcome) {
                      if (self)
                          self->OnStepped(walk, before, target, server, outcome);
                  });
}

void SyncClient::OnStepped(quint64 walk, const QDateTime &before, const QDateTime &target,
                           const QString &server, const ClockOutcome &outcome)
{
    // A walk dropped while its step was asked for: a later walk owns the
    // record now, and this answer changes nothing.
    if (walk != walk_ || state_ != State::Stepping)
        return;
    if (outcome.result != ClockResult::Ok) {
        if (outcome.result == ClockResult::NotPermitted)
            TellClockNotSet();
        EndWalk(false);
        return;
    }
    // The change (the time before less the time set, in days: negative when
    // the clock was moved forward) and the contact are times of day only. They
    // are taken from the instant set, so an answer that comes late records
    // the same as one that comes at once.
    const double setTime = DateValue::FromTime(target.time());
    const double lastDelta = DateValue::FromTime(before.time()) - setTime;
    options_.RecordSynchronisation(lastDelta, setTime, server);
    if (view_)
        view_->ShowSyncStatus(options_.LastChangeText(), options_.LastContactText(),
                              options_.Settings.LastServer);
    EndWalk(true);
}

void SyncClient::EndWalk(bool synchronised)
{
    ++attempt_;
    parts_.attemptTimer->Stop();
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
    state_ = State::Idle;
    emit WalkEnded(synchronised);
}

void SyncClient::TellClockNotSet()
{
    if (toldClockNotSet_ || !notice_)
        return;
    toldClockNotSet_ = true;
    const QString name = options_.Identity().ExeName.isEmpty()
                             ? QStringLiteral("Bellwarden")
                             : options_.Identity().ExeName;
    notice_->ClockNotSet(
        name + QStringLiteral(" Error"),
        QStringLiteral(
            "The clock was not set: Bellwarden got the time from a server, but this user has "
            "no right to change the system time (the CAP_SYS_TIME capability). To let it set "
            "the clock, install it together with its privileged helper (sudo cmake --install "
            "build), or ask your administrator to. See Help for details. Synchronisation goes "
            "on; this message is not shown again until the next start."));
}

} // namespace bw

#include "moc_SyncClient.cpp"

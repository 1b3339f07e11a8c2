#include "SyncClient.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"
#include "core/DateValue.h"
#include "core/ReplyParser.h"
#include "ReleaseFloor.h"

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
    if (const auto notice = SyncFeedback::NoServersNotice(true, ServersInUse(options_.Settings)))
        Tell(*notice);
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
    tried_.clear();
    pending_ = SyncRecord{};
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
        pending_.tried = tried_;
        EndWalk(false); // nobody answered
        return;
    }
    server_ = options_.Settings.Servers[size_t(entry_)];
    tried_ << server_;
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
    // A daytime server reads its clock when it accepts: from here on the
    // reply may be written, and its travel is part of the round trip.
    sentUsec_ = clock_.MicrosecondsSinceEpoch();
    arrivedUsec_ = 0;
    parts_.attemptTimer->Stop();
    state_ = State::Reading;
    // A server that accepts ends the walk, whatever it then says.
    pending_.server = server_;
    pending_.tried = tried_;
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
    // The local date gives the century of a two-digit year.
    const QDateTime before = clock_.LocalNow();
    if (arrivedUsec_ == 0)
        arrivedUsec_ = clock_.MicrosecondsSinceEpoch();
    parts_.replyTimer->Stop();

    const QByteArray text =
        parts_.connection->Read(std::clamp<qint64>(DataLength, 0, kBufferSize));
    DataLength = qint16(text.size());
    parts_.connection->Abort(); // one line is all a daytime server says

    // The zoned forms, the line-end cut and the fixed positions, the other
    // known forms; a form without a zone is local time.
    const auto reading = ReadDaytimeReply(text, before.date());
    if (!reading || !reading->DateTime().isValid()) { // the clock is not touched
        pending_.outcome = SyncOutcome::Unreadable;
        EndWalk(false);
        return;
    }
    Decide(*reading);
}

void SyncClient::Decide(const DaytimeReading &reading)
{
    // Decided before any clock change, whoever then makes it: the program
    // itself (running with the right) is held to the same rules as the
    // service.
    const ClockDecision decision =
        DecideClockStep({reading.UtcSeconds(), sentUsec_, arrivedUsec_, interactive_});
    const QString server = server_;
    pending_ = WalkRecord(decision, server, QDateTime());
    pending_.tried = tried_;
    switch (decision.kind) {
    case ClockDecision::Kind::NoStep:
        Record(0.0, clock_.LocalNow());
        EndWalk(true);
        return;
    case ClockDecision::Kind::Step:
        Step(decision);
        return;
    case ClockDecision::Kind::TooLarge:
        // Nothing is recorded; the user hears of it once, until a server's
        // time is taken again.
        if (!toldTooLarge_) {
            toldTooLarge_ = true;
            Tell(SyncFeedback::TooLargeNotice(server, decision.correctionUsec));
        }
        EndWalk(false);
        return;
    case ClockDecision::Kind::Implausible: {
        ClockOutcome refused;
        refused.result = ClockResult::Implausible;
        TellRefused(decision, refused);
        EndWalk(false);
        return;
    }
    }
}

void SyncClient::Step(const ClockDecision &decision)
{
    state_ = State::Stepping;
    const quint64 walk = walk_;
    const QString server = server_;
    // Read just before the step, so time spent since the reply came is kept.
    const qint64 target = decision.TargetAt(clock_.MicrosecondsSinceEpoch());
    QPointer<SyncClient> self(this);
    clock_.StepTo(target, interactive_,
                  [self, walk, decision, target, server](const ClockOutcome &outcome) {
                      if (self)
                          self->OnStepped(walk, decision, target, server, outcome);
                  });
}

void SyncClient::OnStepped(quint64 walk, const ClockDecision &decision, qint64 targetUsec,
                           const QString &server, const ClockOutcome &outcome)
{
    // A walk dropped while its step was asked for: a later walk owns the
    // record now, and this answer changes nothing.
    if (walk != walk_ || state_ != State::Stepping)
        return;
    if (outcome.result != ClockResult::Ok) {
        pending_.outcome = SyncOutcome::ClockNotSet;
        pending_.detail = outcome.detail;
        TellRefused(decision, outcome);
        EndWalk(false);
        return;
    }
    Q_UNUSED(server);
    // The contact is the instant set; an answer that comes late records the
    // same as one that comes at once.
    Record(LastDeltaDays(decision), QDateTime::fromMSecsSinceEpoch(targetUsec / 1000));
    EndWalk(true);
}

void SyncClient::Record(double lastDelta, const QDateTime &contact)
{
    options_.RecordSynchronisation(lastDelta, DateValue::FromTime(contact.toLocalTime().time()),
                                   server_);
    if (view_)
        view_->ShowSyncStatus(options_.LastChangeText(), options_.LastContactText(),
                              options_.Settings.LastServer);
}

void SyncClient::EndWalk(bool synchronised)
{
    ++attempt_;
    parts_.attemptTimer->Stop();
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
    state_ = State::Idle;
    // A walk over an empty list asked nobody: there is nothing to report.
    if (!tried_.isEmpty())
        Report(std::move(pending_));
    pending_ = SyncRecord{};
    emit WalkEnded(synchronised);
}

void SyncClient::Report(SyncRecord record)
{
    record.when = clock_.LocalNow();
    if (record.outcome == SyncOutcome::Stepped || record.outcome == SyncOutcome::InStep)
        toldTooLarge_ = false;
    if (failedGate_.ShouldTell(record))
        Tell(SyncFeedback::NoAnswerNotice(record.tried));
    if (history_)
        history_->Append(record);
    last_ = std::move(record);
    emit Reported();
}

void SyncClient::Tell(const NoticeText &text)
{
    if (notifier_)
        notifier_->Notify(text.title, text.body);
}

void SyncClient::TellRefused(const ClockDecision &decision, const ClockOutcome &outcome)
{
    if (!notice_ || !toldRefused_.insert(outcome.result).second)
        return;
    const QString name = options_.Identity().ExeName.isEmpty()
                             ? QStringLiteral("Bellwarden")
                             : options_.Identity().ExeName;
    const QString server = server_;
    const QString nothing = QStringLiteral(" Nothing was recorded.");
    const QString once = QStringLiteral(
        " Synchronisation goes on; this message is not shown again until the next start.");
    QString text;
    switch (outcome.result) {
    case ClockResult::NotAuthorized:
        text = QStringLiteral(
                   "The clock was not set: the system did not allow this user to change the "
                   "time from %1. Users of the active desktop session may set the clock through "
                   "the polkit action \"org.bellwarden.set-time\"; a step of more than %2 s "
                   "needs \"org.bellwarden.set-time-large\", which asks for an administrator's "
                   "password. Your administrator decides who holds them.")
                   .arg(server)
                   .arg(BW_LARGE_STEP_SECONDS) +
               nothing;
        break;
    case ClockResult::StepTooLarge:
        text = QStringLiteral("The clock was not set: %1 is %2 of this computer's clock, a "
                              "larger step than is taken without an administrator's consent. "
                              "Choose \"Update Now\" to take it: it will ask for an "
                              "administrator's password.")
                   .arg(server, DescribeCorrection(decision.correctionUsec)) +
               nothing;
        break;
    case ClockResult::Implausible:
        text = QStringLiteral("The time from %1 was refused: it lies before %2, the release "
                              "date of this program, where no correct clock can be. The clock "
                              "was not set.")
                   .arg(server, QLatin1String(BW_RELEASE_DATE)) +
               nothing;
        break;
    case ClockResult::RateLimited:
        text = QStringLiteral("The clock was not set from %1: the clock service refused it, as "
                              "the clock was changed too many times in the last minute. The "
                              "next synchronisation tries again.")
                   .arg(server) +
               nothing;
        break;
    case ClockResult::NotPermitted:
        text = QStringLiteral(
                   "The clock was not set: Bellwarden got the time from %1, but this user has "
                   "no right to change the system time (the CAP_SYS_TIME capability), and the "
                   "clock service org.bellwarden.Privileged1 is not installed or cannot be "
                   "reached%2. To let Bellwarden set the clock, install it together with its "
                   "clock service (the Debian package, or sudo cmake --install build), or ask your administrator to. "
                   "See Help for details.")
                   .arg(server,
                        outcome.detail.isEmpty() ? QString() : QStringLiteral(" (") + outcome.detail + u')') +
               nothing;
        break;
    case ClockResult::Invalid:
    case ClockResult::Failed:
    case ClockResult::Unavailable:
    case ClockResult::Busy:
    case ClockResult::BudgetSpent:
    case ClockResult::Ok:
        text = QStringLiteral("The clock was not set from %1: %2.")
                   .arg(server, outcome.detail.isEmpty() ? QStringLiteral("the change failed")
                                                         : outcome.detail) +
               nothing;
        break;
    }
    notice_->ClockNotSet(name + QStringLiteral(" Error"), text + once);
}

} // namespace bw

#include "moc_SyncClient.cpp"

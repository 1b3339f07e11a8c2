#include "SyncClient.h"

#include "ClientSocket.h"
#include "core/DateValue.h"
#include "core/ReplyParser.h"

#include <algorithm>

namespace bw {

namespace {

bool ClientOn(const SettingsRecord &s)
{
    return s.ActAsClient == 1.0f; // only exactly 1: a stored -1 or 2 is off
}

// A reply is whole once a line end follows some text. NIST's line starts with
// a line feed of its own, so leading line ends do not count.
bool HasLineEnd(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r'))
        ++i;
    return bytes.indexOf('\n', i) >= 0;
}

} // namespace

SyncClient::SyncClient(mdlOptions &options, SystemClock &clock, QObject *parent)
    : QObject(parent), options_(options), clock_(clock), socket_(new ClientSocket(this))
{
    replyTimer_.setSingleShot(true);
    connect(&replyTimer_, &QTimer::timeout, this, &SyncClient::OnReplyTimeout);
    connect(socket_, &ClientSocket::DataArrived, this, &SyncClient::OnDataArrived);
    connect(socket_, &ClientSocket::PeerClosed, this, &SyncClient::OnPeerClosed);
    connect(socket_, &ClientSocket::Timer, this, &SyncClient::SocketClient_Timer);
    options_.SetClientTimer(this);
}

SyncClient::~SyncClient()
{
    options_.SetClientTimer(nullptr);
    waiting_ = false;
}

void SyncClient::SetRemotePort(quint16 port)
{
    port_ = port;
    if (configured_)
        socket_->SetRemotePort(port);
}

void SyncClient::SetTimeout(int milliseconds)
{
    timeout_ = milliseconds;
    if (configured_)
        socket_->SetTimeout(milliseconds);
}

void SyncClient::SetStatusView(SyncStatusView *view) { view_ = view; }
void SyncClient::SetNotice(SyncNotice *notice) { notice_ = notice; }

void SyncClient::Configure()
{
    // IPv4 stream over TCP and bytes untranslated are what ClientSocket does.
    socket_->SetRemotePort(port_);
    socket_->SetBlocking(true);
    socket_->SetTimeout(timeout_);
    socket_->SetBufferSize(1024);
    configured_ = true;
}

void SyncClient::Start()
{
    if (!ClientOn(options_.Settings))
        return;
    Configure();
    SocketClient_Timer(); // the first walk comes before the first tick is armed
    SetTimerInterval(double(options_.Settings.Frequency) * 60000.0);
}

void SyncClient::SocketClient_Timer()
{
    Connect();
}

void SyncClient::Connect()
{
    const SettingsRecord &s = options_.Settings;
    if (!ClientOn(s))
        return;
    // Switched on in the options after a start with the client off.
    if (!configured_)
        Configure();
    // A server that accepted and never answered must not hold every later walk.
    if (waiting_)
        DropContact();

    const int last = std::min(mdlOptions::RoundHalfEven(double(s.NumberOfServers) - 1.0),
                              SettingsRecord::ServerSlots - 1);
    for (int i = 0; i <= last; ++i) {
        socket_->SetHostName(s.Servers[size_t(i)]);
        socket_->Connect();
        if (socket_->Connected()) {
            socket_->SetBlocking(false);
            waiting_ = true;
            replyTimer_.start(std::max(0, timeout_));
            return;
        }
    }
}

void SyncClient::SetTimerInterval(double milliseconds)
{
    socket_->SetTimerInterval(milliseconds);
}

double SyncClient::TimerInterval() const
{
    return socket_->TimerInterval();
}

void SyncClient::OnDataArrived()
{
    if (!waiting_)
        return;
    const qint64 available = socket_->Available();
    if (available >= MaxReplyBytes || HasLineEnd(socket_->Peek(MaxReplyBytes)))
        ReadWhatArrived();
}

void SyncClient::OnPeerClosed()
{
    if (!waiting_)
        return;
    if (socket_->Available() > 0)
        ReadWhatArrived();
    else
        DropContact(); // closed without a word
}

void SyncClient::OnReplyTimeout()
{
    if (!waiting_)
        return;
    if (socket_->Available() > 0)
        ReadWhatArrived(); // a line without its end: read what there is
    else
        DropContact();
}

void SyncClient::ReadWhatArrived()
{
    qint16 length = qint16(std::min<qint64>(socket_->Available(), MaxReplyBytes));
    SocketClient_Read(length, 0);
}

void SyncClient::SocketClient_Read(qint16 &DataLength, qint16 IsUrgent)
{
    Q_UNUSED(IsUrgent);
    // One reading gives the time before and the century of a two-digit year.
    const QDateTime before = clock_.LocalNow();
    waiting_ = false;
    replyTimer_.stop();

    QByteArray text;
    socket_->Read(text, DataLength);
    // The line-end cut, the fixed positions and the other known forms.
    const auto reading = ReadDaytimeReply(text.left(DataLength), before.date());
    if (!reading) { // no date and time in it: the clock is not touched
        Finish();
        return;
    }

    ClockResult result = clock_.SetDate(reading->Local().date());
    if (result == ClockResult::Ok)
        result = clock_.SetTime(reading->Local().time());
    if (result != ClockResult::Ok) {
        if (result == ClockResult::NotPermitted)
            TellClockNotSet();
        Finish();
        return;
    }

    const double lastDelta = DateValue::FromTime(before.time()) - clock_.TimeOfDay();
    const double lastContact = clock_.TimeOfDay();
    options_.RecordSynchronisation(lastDelta, lastContact, socket_->HostName());
    if (view_)
        view_->ShowSyncStatus(options_.LastChangeText(), options_.LastContactText(),
                              options_.Settings.LastServer);
    Finish();
}

void SyncClient::DropContact()
{
    waiting_ = false;
    replyTimer_.stop();
    Finish();
}

void SyncClient::Finish()
{
    socket_->SetBlocking(true);
    socket_->Disconnect();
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

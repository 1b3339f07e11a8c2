#include "DaytimeQuery.h"

#include "core/ReplyParser.h"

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

} // namespace

DaytimeQuery::DaytimeQuery(SystemClock &clock, Parts parts) : clock_(clock), parts_(parts)
{
}

DaytimeQuery::~DaytimeQuery()
{
    Stop();
}

void DaytimeQuery::Ask(const QHostAddress &address, quint16 port, Wait wait, Done done,
                       std::function<void()> connected)
{
    Stop();
    parts_.connection.SetEvents({[this] { OnConnected(); }, [this] { OnFailed(); },
                                 [this] { OnDataArrived(); }, [this] { OnPeerClosed(); }});
    wait_ = wait;
    done_ = std::move(done);
    connectedEvent_ = std::move(connected);
    sample_ = ClockSample{};
    // Read just before connect(): the server reads its clock some time after
    // this, when it accepts, and never before.
    sample_.sentUsec = clock_.MicrosecondsSinceEpoch();
    parts_.connection.ConnectTo(address, port);
    if (!wait_.fromConnected)
        parts_.replyTimer.Start(wait_.ms, [this] { OnTimeout(); });
}

void DaytimeQuery::Stop()
{
    if (Running()) // else the parts may already serve someone else
        Release();
}

void DaytimeQuery::Release()
{
    done_ = nullptr;
    connectedEvent_ = nullptr;
    connected_ = false;
    parts_.replyTimer.Stop();
    parts_.connection.Abort();
}

void DaytimeQuery::OnConnected()
{
    if (!Running() || connected_)
        return;
    connected_ = true;
    if (wait_.fromConnected)
        parts_.replyTimer.Start(wait_.ms, [this] { OnTimeout(); });
    if (connectedEvent_)
        connectedEvent_();
    OnDataArrived(); // bytes may have come with the connection
}

void DaytimeQuery::OnFailed()
{
    if (Running() && !connected_)
        End(EntryFate::Refused);
}

void DaytimeQuery::OnDataArrived()
{
    if (!Reading())
        return;
    const qint64 available = parts_.connection.Available();
    if (available > 0 && sample_.arrivedUsec == 0)
        StampArrival();
    if (available >= MaxReplyBytes || HasLineEnd(parts_.connection.Peek(MaxReplyBytes)))
        Read();
}

void DaytimeQuery::OnPeerClosed()
{
    if (!Reading())
        return;
    if (parts_.connection.Available() > 0)
        Read();
    else
        End(EntryFate::Closed);
}

void DaytimeQuery::OnTimeout()
{
    if (!Running())
        return;
    if (!connected_)
        End(EntryFate::Silent);
    else if (parts_.connection.Available() > 0)
        Read(); // a line without its end: read what there is
    else
        End(EntryFate::Mute);
}

void DaytimeQuery::Read()
{
    // The local date gives the century of a two-digit year.
    const QDate today = clock_.LocalNow().date();
    if (sample_.arrivedUsec == 0)
        StampArrival();
    const QByteArray text = parts_.connection.Read(MaxReplyBytes);
    parts_.connection.Abort(); // one line is all a daytime server says
    // The zoned forms, the line-end cut and the fixed positions, the other
    // known forms; a form without a zone is local time.
    const auto reading = ReadDaytimeReply(text, today);
    if (!reading || !reading->DateTime().isValid()) {
        End(EntryFate::Unreadable); // no time in it: as good as no answer
        return;
    }
    if (reading->nist && reading->nist->Unhealthy()) {
        End(EntryFate::Unhealthy); // its own word that its time is wrong
        return;
    }
    const bool kernelStamped = sample_.kernelStamped;
    sample_ = SampleOf(*reading, sample_.sentUsec, sample_.arrivedUsec);
    sample_.kernelStamped = kernelStamped;
    End(EntryFate::Answered);
}

void DaytimeQuery::StampArrival()
{
    // The kernel's stamp, as its age, read beside the clock: how long the
    // reply waited for the event loop is taken off, in whatever time the
    // clock keeps. A stamp older than the wait, or from before the
    // connection began, is no stamp of this reply.
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    const std::optional<qint64> age = parts_.connection.ArrivalAgeUsec();
    sample_.kernelStamped = age && *age >= 0 && *age <= qint64(wait_.ms) * 1000 &&
        now - *age >= sample_.sentUsec;
    sample_.arrivedUsec = sample_.kernelStamped ? now - *age : now;
}

void DaytimeQuery::End(EntryFate fate)
{
    const Done done = std::move(done_);
    const ClockSample sample = sample_;
    Release();
    if (done)
        done(Result{fate, sample});
}

} // namespace bw

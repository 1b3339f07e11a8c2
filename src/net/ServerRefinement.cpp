#include "ServerRefinement.h"

#include "ClientSocket.h"
#include "QtWalkParts.h"
#include "core/ReplyParser.h"

#include <algorithm>

namespace bw {

namespace {

constexpr qint64 kMaxLine = 256;

bool HasLineEnd(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == '\n' || bytes[i] == '\r'))
        ++i;
    return bytes.indexOf('\n', i) >= 0;
}

} // namespace

ServerRefinement::ServerRefinement(SystemClock &clock, Parts parts)
    : clock_(clock), parts_(std::move(parts))
{
    if (!parts_.connection)
        parts_.connection = std::make_unique<ClientSocket>();
    if (!parts_.startTimer)
        parts_.startTimer = std::make_unique<QtOneShotTimer>();
    if (!parts_.replyTimer)
        parts_.replyTimer = std::make_unique<QtOneShotTimer>();
    parts_.connection->SetEvents({[this] { connected_ = true; }, [this] { Failed(); },
                                  [this] { OnDataArrived(); }, [this] { OnEnded(); }});
}

ServerRefinement::~ServerRefinement()
{
    parts_.connection->SetEvents({});
    Stop();
}

void ServerRefinement::Begin(const QHostAddress &address, quint16 port, const ClockSample &first,
                             const std::optional<OffsetEstimate> &carried, Done done, ProbeLimits limits)
{
    Stop();
    address_ = address;
    port_ = port;
    done_ = std::move(done);
    // The walk's 45 s count from its first connection to this server.
    plan_.emplace(first.sentUsec, limits);
    replyWaitMs_ = limits.replyWaitUsec / 1000;
    if (carried)
        plan_->Seed(*carried);
    plan_->Reading(first);
    running_ = true;
    Schedule();
}

void ServerRefinement::Stop()
{
    running_ = false;
    parts_.startTimer->Stop();
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
}

void ServerRefinement::Schedule()
{
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    const std::optional<qint64> at = plan_->Next(now);
    if (!at) {
        // Ended from the timer, never from inside Begin: the walk's owner
        // sees its answer on the event loop, as with every other part.
        parts_.startTimer->Start(0, [this] { End(); });
        return;
    }
    plannedUsec_ = *at;
    const qint64 waitMs = std::max<qint64>(0, (*at - lateUsec_ - now) / 1000);
    parts_.startTimer->Start(int(waitMs), [this] { Probe(); });
}

void ServerRefinement::Probe()
{
    probe_ = ClockSample{};
    connected_ = false;
    probe_.sentUsec = clock_.MicrosecondsSinceEpoch(); // just before connect()
    // The timer was aimed `lateUsec_` early; what it lost this time, averaged
    // with before. At most 20 ms: the plan keeps 25 ms over the 4 s spacing.
    const qint64 lost = probe_.sentUsec - (plannedUsec_ - lateUsec_);
    lateUsec_ = std::clamp<qint64>((lateUsec_ + lost) / 2, 0, 20'000);
    parts_.connection->ConnectTo(address_, port_);
    parts_.replyTimer->Start(int(replyWaitMs_), [this] { OnEnded(); });
}

void ServerRefinement::OnDataArrived()
{
    if (!running_ || !connected_)
        return;
    const qint64 available = parts_.connection->Available();
    if (available > 0 && probe_.arrivedUsec == 0)
        probe_.arrivedUsec = clock_.MicrosecondsSinceEpoch();
    if (available >= kMaxLine || HasLineEnd(parts_.connection->Peek(kMaxLine)))
        Read();
}

void ServerRefinement::OnEnded()
{
    if (!running_)
        return;
    if (connected_ && parts_.connection->Available() > 0)
        Read();
    else
        Failed();
}

void ServerRefinement::Read()
{
    parts_.replyTimer->Stop();
    const QByteArray text = parts_.connection->Read(kMaxLine);
    parts_.connection->Abort();
    const auto reading = ReadDaytimeReply(text, clock_.LocalNow().date());
    if (!reading || !reading->DateTime().isValid() || (reading->nist && reading->nist->Unhealthy())) {
        Failed();
        return;
    }
    probe_ = SampleOf(*reading, probe_.sentUsec, probe_.arrivedUsec);
    plan_->Reading(probe_);
    Schedule();
}

void ServerRefinement::Failed()
{
    if (!running_)
        return;
    parts_.replyTimer->Stop();
    parts_.connection->Abort();
    plan_->Failed(probe_.sentUsec);
    Schedule();
}

void ServerRefinement::End()
{
    if (!running_)
        return;
    running_ = false;
    const Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(*plan_);
}

} // namespace bw

#include "ServerRefinement.h"

#include <algorithm>

namespace bw {

ServerRefinement::ServerRefinement(SystemClock &clock, Parts parts)
    : clock_(clock), startTimer_(parts.startTimer), query_(clock, {parts.connection, parts.replyTimer})
{
}

ServerRefinement::~ServerRefinement()
{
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
    if (!running_) // else the timer may already serve someone else
        return;
    running_ = false;
    startTimer_.Stop();
    query_.Stop();
}

void ServerRefinement::Schedule()
{
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    const std::optional<qint64> at = plan_->Next(now);
    if (!at) {
        // Ended from the timer, never from inside Begin: the walk's owner
        // sees its answer on the event loop, as with every other part.
        startTimer_.Start(0, [this] { End(); });
        return;
    }
    plannedUsec_ = *at;
    const qint64 waitMs = std::max<qint64>(0, (*at - lateUsec_ - now) / 1000);
    startTimer_.Start(int(waitMs), [this] { Probe(); });
}

void ServerRefinement::Probe()
{
    query_.Ask(address_, port_, {int(replyWaitMs_), false},
               [this](const DaytimeQuery::Result &result) { Answered(result); });
    // The timer was aimed `lateUsec_` early; what it lost this time, averaged
    // with before. At most 20 ms: the plan keeps 25 ms over the 4 s spacing.
    const qint64 lost = query_.SentUsec() - (plannedUsec_ - lateUsec_);
    lateUsec_ = std::clamp<qint64>((lateUsec_ + lost) / 2, 0, 20'000);
}

void ServerRefinement::Answered(const DaytimeQuery::Result &result)
{
    if (!running_)
        return;
    if (result.fate == EntryFate::Answered)
        plan_->Reading(result.sample);
    else
        plan_->Failed(result.sample.sentUsec);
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

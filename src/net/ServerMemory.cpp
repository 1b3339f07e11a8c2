/*
 * Carries knowledge of servers between walks: connect times that space out connections, and one
 * offset estimate tied to one server name. Ages are measured on the monotonic clock, so setting
 * the system clock leaves them intact; FirstWaitMs alone reads the system clock.
 */
#include "ServerMemory.h"

#include <algorithm>

namespace bw {

ServerMemory::ServerMemory(SystemClock &clock, MonotonicClock monotonic)
    : clock_(clock), monotonic_(std::move(monotonic))
{
}

void ServerMemory::Asked(const QString &server)
{
    lastAsked_.insert(server.toLower(), monotonic_.Ms());
}

qint64 ServerMemory::PoliteWaitMs(const QString &server) const
{
    const auto last = lastAsked_.constFind(server.toLower());
    // Asked 1500 ms ago gives 4000 - 1500 = 2500; after 4000 ms the result would be negative,
    // hence the floor.
    return last == lastAsked_.cend() ? 0 : std::max<qint64>(0, *last + PoliteMs - monotonic_.Ms());
}

qint64 ServerMemory::FirstWaitMs(const QString &server, const ProbeLimits &limits) const
{
    const std::optional<OffsetEstimate> carried = CarriedFor(server);
    if (!carried)
        return 0;
    const qint64 now = clock_.MicrosecondsSinceEpoch();
    // A throwaway plan, seeded only to learn its first instant.
    ProbePlan plan(now, limits);
    plan.Seed(*carried);
    const std::optional<qint64> at = plan.Next(now);
    // Capped at one second, then rounded down: 250'900 us ahead gives 250 ms.
    return at ? std::clamp<qint64>(*at - now, 0, 1'000'000) / 1000 : 0;
}

std::optional<OffsetEstimate> ServerMemory::CarriedFor(const QString &server) const
{
    if (carriedServer_ != server.toLower())
        return std::nullopt;
    return carried_.At(monotonic_.Usec());
}

void ServerMemory::Keep(const QString &server, const OffsetEstimate &estimate, bool refuted)
{
    // Refuted: the clocks moved in a way not accounted for. Another server's
    // clock: its drift says nothing of this one.
    if (refuted || carriedServer_ != server.toLower())
        carried_.Drop();
    // Replaced only after the comparison above, which needs the previous name.
    carriedServer_ = server.toLower();
    carried_.Keep(estimate, monotonic_.Usec());
}

void ServerMemory::Stepped(ClockStep by)
{
    carried_.Stepped(by, monotonic_.Usec());
}

void ServerMemory::Slewed(ClockStep by, qint64 uncertaintyUsec)
{
    carried_.Slewed(by, monotonic_.Usec());
    slewUncertaintyUsec_ = uncertaintyUsec;
}

// Connect times stay, so PoliteWaitMs still holds afterwards.
void ServerMemory::Disturbed()
{
    carried_.Drop();
    carried_.SlewEnded(monotonic_.Usec());
    carriedServer_.clear();
}

} // namespace bw

#include "ProbePlan.h"

#include <algorithm>
#include <cstdlib>

namespace bw {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;

qint64 CeilDiv(qint64 a, qint64 b) // b > 0
{
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}
} // namespace

ProbePlan::ProbePlan(qint64 walkStartUsec, ProbeLimits limits)
    : limits_(limits), walkStartUsec_(walkStartUsec)
{
}

void ProbePlan::Seed(const OffsetEstimate &carried)
{
    if (carried.IsEmpty() || fresh_ > 0)
        return;
    estimate_ = seed_ = carried;
    seeded_ = true;
    quickestRoundTripUsec_ = carried.RoundTripUsec();
    tickPhaseUsec_ = carried.TickPhaseUsec();
}

void ProbePlan::EarlierConnection(qint64 sentUsec)
{
    lastSentUsec_ = std::max(lastSentUsec_.value_or(sentUsec), sentUsec);
}

bool ProbePlan::Enough() const
{
    // A carried estimate alone is never enough: it must be confirmed. The
    // quickest round trip is the part no probe can remove; a slow probe
    // (a queue somewhere) must not end refinement early.
    return fresh_ > 0 &&
        estimate_.BoundUsec() <= limits_.enoughUsec + quickestRoundTripUsec_.value_or(0) / 2;
}

int ProbePlan::EdgeToCheck() const
{
    if (!seeded_)
        return 0;
    if (estimate_.Working().hi >= seed_.Working().hi)
        return +1;
    if (estimate_.Working().lo <= seed_.Working().lo)
        return -1;
    return 0;
}

bool ProbePlan::AcrossLeapSecond(const ClockSample &reading) const
{
    // Readings on both sides of the leap that differ by exactly the second
    // one clock inserted or removed and the other did not (yet).
    if (leapAtUsec_ == 0 || freshReadings_.empty())
        return false;
    const bool after = reading.ServerFromUsec() >= leapAtUsec_;
    bool otherSide = false;
    for (const ClockSample &r : freshReadings_)
        otherSide = otherSide || (r.ServerFromUsec() >= leapAtUsec_) != after;
    OffsetEstimate alone;
    alone.Add(reading);
    if (!otherSide || alone.Sure().Meets(estimate_.Sure()))
        return false;
    for (const qint64 shift : {-1, +1}) {
        ClockSample moved = reading;
        moved.serverSecondUtc += shift;
        OffsetEstimate shifted;
        shifted.Add(moved);
        if (shifted.Sure().Meets(estimate_.Sure()))
            return true;
    }
    return false;
}

void ProbePlan::Reading(const ClockSample &reading)
{
    EarlierConnection(reading.sentUsec);
    ++connections_;
    if (reading.leapAtUsec != 0)
        leapAtUsec_ = reading.leapAtUsec;
    if (reading.serverWidthUsec == kUsecPerSecond)
        tickPhaseUsec_ = reading.serverPartUsec;
    if (state_ != State::Refining)
        return;
    const qint64 roundTrip = std::max<qint64>(0, reading.arrivedUsec - reading.sentUsec);
    quickestRoundTripUsec_ = std::min(quickestRoundTripUsec_.value_or(roundTrip), roundTrip);

    const bool edgeCheck = checkingEdge_ != 0;
    checkingEdge_ = 0;
    OffsetEstimate alone;
    alone.Add(reading);
    const bool refutesSeed = seeded_ &&
        (edgeCheck ? !alone.Working().Meets(estimate_.Working()) : !alone.Sure().Meets(estimate_.Sure()));
    if (refutesSeed) {
        // The carried estimate is wrong: the clocks moved in a way we did
        // not account for. Go on from what this walk saw.
        seeded_ = false;
        estimate_ = OffsetEstimate();
        for (const ClockSample &r : freshReadings_)
            estimate_.Add(r);
    }
    if (AcrossLeapSecond(reading)) {
        // Not the server jumping: a leap second came between the readings,
        // and what holds now is the side of it this reading is on.
        estimate_ = OffsetEstimate();
        freshReadings_.clear();
        seeded_ = false;
    }
    const OffsetEstimate before = estimate_;
    if (estimate_.Add(reading) == OffsetEstimate::Fit::Disagrees) {
        // Something moved mid-walk; what came before is all we trust.
        state_ = State::Disagreed;
        return;
    }
    freshReadings_.push_back(reading);
    ++fresh_;
    if (Enough()) {
        // Narrowed onto an edge of a carried estimate: look just beyond it
        // once before believing it.
        checkingEdge_ = edgeCheck ? 0 : EdgeToCheck();
        if (checkingEdge_ == 0)
            state_ = State::Converged;
    }
    // A timed probe that taught nothing: the working interval is as narrow
    // as these round trips allow, and what keeps the bound up is the path's
    // possible asymmetry, which more probes at the same instant cannot
    // narrow. Stop rather than spend the server's patience on it.
    if (state_ == State::Refining && fresh_ > 1 && estimate_.Working() == before.Working() &&
        estimate_.Sure() == before.Sure() &&
        estimate_.UncertaintyUsec() <= limits_.enoughUsec + quickestRoundTripUsec_.value_or(0) / 2)
        state_ = State::Converged;
    if (state_ == State::Refining && connections_ >= limits_.connections)
        state_ = State::OutOfConnections;
}

void ProbePlan::Failed(qint64 sentUsec)
{
    EarlierConnection(sentUsec);
    ++connections_;
    if (state_ == State::Refining)
        state_ = State::ProbeFailed;
}

std::optional<qint64> ProbePlan::Next(qint64 nowUsec)
{
    if (state_ != State::Refining)
        return std::nullopt;
    if (connections_ >= limits_.connections) {
        state_ = State::OutOfConnections;
        return std::nullopt;
    }
    qint64 earliest = nowUsec;
    if (lastSentUsec_)
        earliest = std::max(earliest, *lastSentUsec_ + limits_.spacingUsec);
    if (estimate_.IsEmpty())
        return earliest; // nothing known yet: any instant is as good

    // The server should read its clock at the middle of the round trip, on
    // a local instant K s - offset; the first such instant we can still
    // reach from `earliest`.
    const qint64 halfTrip = quickestRoundTripUsec_.value_or(0) / 2;
    qint64 offset = estimate_.OffsetUsec();
    if (checkingEdge_ > 0) // just beyond the carried interval: the server should name the earlier second
        offset = seed_.Working().hi + limits_.enoughUsec;
    else if (checkingEdge_ < 0)
        offset = seed_.Working().lo - limits_.enoughUsec;
    const qint64 k = CeilDiv(earliest + halfTrip + offset - tickPhaseUsec_, kUsecPerSecond);
    const qint64 send = k * kUsecPerSecond + tickPhaseUsec_ - offset - halfTrip;
    if (leapAtUsec_ != 0 && std::llabs(send + halfTrip + offset - leapAtUsec_) < kLeapMarginUsec) {
        state_ = State::NearLeapSecond;
        return std::nullopt;
    }
    if (send + limits_.replyWaitUsec > walkStartUsec_ + limits_.walkUsec) {
        state_ = State::OutOfTime;
        return std::nullopt;
    }
    return send;
}

} // namespace bw

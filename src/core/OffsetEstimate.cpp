/*
 * Narrows a server's offset from successive readings. Add turns each reading into a sure and a
 * working interval and intersects them with those kept. The offset comes from the working interval
 * and its error bound from the sure one, so both must move together, as Carried does.
 */
#include "OffsetEstimate.h"

#include <algorithm>
#include <cstdlib>

namespace bw {

namespace {
constexpr qint64 kUsecPerSecond = 1000000;

OffsetInterval Intersect(const OffsetInterval &a, const OffsetInterval &b)
{
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}
} // namespace

OffsetEstimate::Fit OffsetEstimate::Add(const ClockSample &r)
{
    const qint64 roundTrip = std::max<qint64>(0, r.arrivedUsec - r.sentUsec);
    const qint64 mid = r.sentUsec + roundTrip / 2;
    const qint64 from = r.ServerFromUsec();
    const qint64 width = std::max<qint64>(1, r.serverWidthUsec);
    // The last microsecond of the server's reading is the interval's top.
    const OffsetInterval sure{from - (r.sentUsec + roundTrip), from + width - 1 - r.sentUsec};
    const OffsetInterval working{from - mid, from + width - 1 - mid};

    // Tested before anything is stored, so a reading left out changes neither the intervals nor
    // the tick phase.
    if (readings_ > 0 && !sure_.Meets(sure))
        return Fit::Disagrees;
    if (width == kUsecPerSecond)
        tickPhaseUsec_ = r.serverPartUsec;
    if (readings_ == 0) {
        sure_ = sure;
        working_ = working;
        roundTripUsec_ = roundTrip;
        readings_ = 1;
        return Fit::Agrees;
    }

    sure_ = Intersect(sure_, sure);
    if (working_.Meets(working)) {
        working_ = Intersect(working_, working);
    } else {
        // Working intervals [0, 10] and [20, 30] leave [10, 20], with its middle at 15, before the
        // clip below.
        working_ = working_.hi < working.lo ? OffsetInterval{working_.hi, working.lo}
                                            : OffsetInterval{working.hi, working_.lo};
        working_ = Intersect(working_, sure_); // never outside what is sure
    }
    roundTripUsec_ = std::max(roundTripUsec_, roundTrip);
    ++readings_;
    return Fit::Agrees;
}

qint64 OffsetEstimate::BoundUsec() const
{
    const qint64 offset = OffsetUsec();
    return std::max(offset - sure_.lo, sure_.hi - offset);
}

OffsetEstimate OffsetEstimate::Carried(qint64 clockMovedUsec, qint64 widenUsec) const
{
    OffsetEstimate e = *this;
    for (OffsetInterval *i : {&e.working_, &e.sure_}) {
        // With a move of 100 and a widening of 5, [90, 110] becomes [-15, 15].
        i->lo += -clockMovedUsec - widenUsec;
        i->hi += -clockMovedUsec + widenUsec;
    }
    return e;
}

qint64 ShownBoundUsec(const OffsetEstimate &estimate, qint64 movedUsec)
{
    return std::llabs(estimate.OffsetUsec() - movedUsec) + estimate.BoundUsec();
}

} // namespace bw

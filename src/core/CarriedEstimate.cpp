#include "CarriedEstimate.h"

#include <algorithm>
#include <cstdlib>

namespace bw {

namespace {
// Past this half width a single reading (half a second) says as much.
constexpr qint64 kUselessUsec = 500000;

qint64 PartsPerMillion(double ppm, qint64 usec)
{
    return qint64(ppm * double(std::max<qint64>(0, usec)) / 1e6 + 0.5);
}
} // namespace

void CarriedEstimate::Keep(const OffsetEstimate &estimate, qint64 monoUsec)
{
    if (estimate.IsEmpty()) {
        Drop();
        return;
    }
    estimate_ = estimate;
    held_ = true;
    keptAtUsec_ = monoUsec;
    movedAtKeep_ = MovedBy(monoUsec); // a slew still running goes on counting
}

void CarriedEstimate::Drop()
{
    held_ = false;
    estimate_ = OffsetEstimate();
}

qint64 CarriedEstimate::MovedBy(qint64 monoUsec) const
{
    const qint64 room = PartsPerMillion(rates_.slewPpm, monoUsec - slew_.startUsec);
    const qint64 taken = std::min(std::llabs(slew_.byUsec), room);
    return settledUsec_ + (slew_.byUsec < 0 ? -taken : taken);
}

void CarriedEstimate::Stepped(qint64 byUsec, qint64 monoUsec)
{
    settledUsec_ += byUsec;
    (void)monoUsec;
}

void CarriedEstimate::Slewed(qint64 byUsec, qint64 monoUsec)
{
    settledUsec_ = MovedBy(monoUsec);
    slew_ = Slew{monoUsec, byUsec};
}

std::optional<OffsetEstimate> CarriedEstimate::At(qint64 monoUsec) const
{
    if (!held_)
        return std::nullopt;
    const qint64 widen = PartsPerMillion(rates_.driftPpm, monoUsec - keptAtUsec_);
    OffsetEstimate e = estimate_.Carried(MovedBy(monoUsec) - movedAtKeep_, widen);
    if (e.UncertaintyUsec() > kUselessUsec)
        return std::nullopt;
    return e;
}

} // namespace bw

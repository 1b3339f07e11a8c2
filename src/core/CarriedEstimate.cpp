/*
 * Carries a measured clock offset forward on the monotonic clock until it is too vague to use.
 * Keep stores an estimate beside the running total of our own corrections; At later takes off what
 * that total gained since and applies any measured drift. Stepped, Slewed and SlewEnded feed the
 * total, so each correction has to be reported with its monotonic time. The first estimate after a
 * drop stays as the anchor that drift is measured from.
 */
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
    const qint64 moved = MovedBy(monoUsec); // a slew still running goes on counting
    if (!held_) {
        anchor_ = estimate;
        anchorAtUsec_ = monoUsec;
        movedAtAnchor_ = moved;
        driftMeasured_ = false;
    } else if (monoUsec > anchorAtUsec_) {
        // What the offset did since the chain began, our corrections aside.
        const double span = double(monoUsec - anchorAtUsec_);
        // An anchor offset of 1000 with 600 corrected since should now read 400; reading 450 means
        // 50 of drift.
        const double change = double(estimate.OffsetUsec() -
                                     (anchor_.OffsetUsec() - (moved - movedAtAnchor_)));
        const double error = double(estimate.UncertaintyUsec() + anchor_.UncertaintyUsec());
        const double ppm = change / span * 1e6;
        const double errorPpm = error / span * 1e6;
        // With 20 ms of uncertainty at each end and the default 100 ppm, the chain must span more
        // than 400 s.
        if (errorPpm < rates_.driftPpm) {
            driftPpm_ = ppm;
            driftErrorPpm_ = errorPpm;
            driftMeasured_ = true;
        }
    }
    estimate_ = estimate;
    held_ = true;
    keptAtUsec_ = monoUsec;
    movedAtKeep_ = moved;
}

void CarriedEstimate::Drop()
{
    // The correction total and any running slew stay, since the clock goes on moving whether or
    // not an estimate is held.
    held_ = false;
    driftMeasured_ = false;
    estimate_ = anchor_ = OffsetEstimate();
}

qint64 CarriedEstimate::MovedBy(qint64 monoUsec) const
{
    const qint64 room = PartsPerMillion(rates_.slewPpm, monoUsec - slew_.startUsec);
    // At 500 ppm a slew has room for 5000 us after 10 s; one of 3000 us is finished by then and
    // counts no further.
    const qint64 taken = std::min(std::llabs(slew_.byUsec), room);
    return settledUsec_ + (slew_.byUsec < 0 ? -taken : taken);
}

void CarriedEstimate::Stepped(ClockStep by, qint64 monoUsec)
{
    SlewEnded(monoUsec);
    settledUsec_ += by.Usec();
}

void CarriedEstimate::Slewed(ClockStep by, qint64 monoUsec)
{
    SlewEnded(monoUsec);
    slew_ = Slew{monoUsec, by.Usec()};
}

void CarriedEstimate::SlewEnded(qint64 monoUsec)
{
    // Banks the part taken up so far; MovedBy reads the old slew, so this must come before the
    // reset.
    settledUsec_ = MovedBy(monoUsec);
    slew_ = Slew{monoUsec, 0};
}

ClockStep CarriedEstimate::SlewLeft(qint64 monoUsec) const
{
    return ClockStep::Forward(slew_.byUsec - (MovedBy(monoUsec) - settledUsec_));
}

std::optional<OffsetEstimate> CarriedEstimate::At(qint64 monoUsec) const
{
    if (!held_)
        return std::nullopt;
    const qint64 since = monoUsec - keptAtUsec_;
    qint64 drifted = 0;
    qint64 widen = PartsPerMillion(rates_.driftPpm, since);
    if (driftMeasured_) {
        // A measured drift may be negative, which PartsPerMillion's rounding does not suit.
        drifted = qint64(driftPpm_ * double(since) / 1e6);
        widen = std::min(widen, PartsPerMillion(driftErrorPpm_ + rates_.wanderPpm, since));
    }
    // Drift that makes the server gain on us moves the offset up, as our
    // own forward corrections move it down.
    OffsetEstimate e = estimate_.Carried(MovedBy(monoUsec) - movedAtKeep_ - drifted, widen);
    if (e.UncertaintyUsec() > kUselessUsec)
        return std::nullopt;
    return e;
}

} // namespace bw

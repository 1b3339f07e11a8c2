#pragma once
#include "ClockStep.h"
#include "OffsetEstimate.h"

#include <optional>

namespace bw {

struct CarryRates {
    double driftPpm = 100; // the local oscillator's error, assumed unless measured
    double slewPpm = 500;  // how fast the kernel takes up an adjtime offset
    double wanderPpm = 1;  // how far a measured drift may change (warmth, load)
};

// The last walk's estimate, kept for the next walk on the monotonic clock.
// Until then the local clock moves by our own corrections, which are taken
// off the offset, and drifts, which widens the estimate by up to `driftPpm`
// of the time passed. Estimates kept one after another, with no drop between
// them, measure the drift: from the first of them to the latest, against
// both their uncertainties. Once that measure is tighter than the assumed
// drift, the estimate is moved by the drift measured and widened only by its
// uncertainty (plus some wander). A suspend, a change of the clock by anyone
// else, or a walk that refuted the carried estimate makes it worthless: the
// owner drops it then, which also ends the measuring.
class CarriedEstimate {
public:
    explicit CarriedEstimate(CarryRates rates = {}) : rates_(rates) {}

    void Keep(const OffsetEstimate &estimate, qint64 monoUsec);
    void Drop();

    // Our own corrections of the local clock, as they were made. A step
    // moves it at once and ends a slew still running (the kernel drops its
    // single-shot offset when the clock is set). A slew moves it at the
    // kernel's pace; a newer slew replaces one still running.
    void Stepped(ClockStep by, qint64 monoUsec);
    void Slewed(ClockStep by, qint64 monoUsec);
    // Someone else set the clock, which ended any slew of ours.
    void SlewEnded(qint64 monoUsec);
    // What our slew still has to move the clock at `monoUsec`.
    ClockStep SlewLeft(qint64 monoUsec) const;

    // The estimate as it stands at `monoUsec`, or nothing when none is held
    // or it has grown so wide that one reading would tell as much.
    std::optional<OffsetEstimate> At(qint64 monoUsec) const;

private:
    qint64 MovedBy(qint64 monoUsec) const; // all our corrections up to then

    CarryRates rates_;
    OffsetEstimate estimate_;
    bool held_ = false;
    qint64 keptAtUsec_ = 0;
    qint64 movedAtKeep_ = 0;
    qint64 settledUsec_ = 0; // steps, and what replaced slews had taken up
    // The first estimate of the unbroken chain, for the drift.
    OffsetEstimate anchor_;
    qint64 anchorAtUsec_ = 0;
    qint64 movedAtAnchor_ = 0;
    double driftPpm_ = 0;
    double driftErrorPpm_ = 0;
    bool driftMeasured_ = false;
    struct Slew {
        qint64 startUsec = 0;
        qint64 byUsec = 0;
    } slew_;
};

} // namespace bw

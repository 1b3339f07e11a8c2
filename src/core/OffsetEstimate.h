#pragma once
#include "ClockPolicy.h"

#include <QtGlobal>

namespace bw {

// Offsets are the server's clock minus the local clock, in microseconds:
// positive when the server is ahead and the local clock would move forward.
struct OffsetInterval {
    qint64 lo = 0;
    qint64 hi = 0; // lo <= hi
    qint64 Middle() const { return lo + (hi - lo) / 2; }
    qint64 HalfWidth() const { return (hi - lo + 1) / 2; }
    bool Meets(const OffsetInterval &o) const { return lo <= o.hi && o.lo <= hi; }
    bool operator==(const OffsetInterval &) const = default;
};

// What a server's whole-second readings say about its offset.
//
// A reply names the span [S, S + W) the server's clock was in when the server
// read it (a whole second, or as fine as the fraction it wrote), at some
// local instant t between our connect() (sentUsec) and the first byte
// (arrivedUsec): S <= t + offset < S + W. Two intervals are kept:
//
//  - the sure one, from t anywhere in [sent, arrived]:
//        offset in [S - arrived, S + W - sent]
//    It holds whatever the two one-way delays are.
//  - the working one, from t at the middle of the round trip (each one-way
//    delay taken as half of it):
//        offset in [S - mid, S + W - mid]
//    Each reading's working interval lies inside its sure one.
//
// The estimate is the middle of the working interval, and both are the
// intersections over all readings. Bound: when the two one-way delays are
// equal the error is at most Uncertainty() (the working interval's half
// width); whatever they are, it is at most Bound(), the distance to the far
// edge of the sure interval, which is never more than Uncertainty() + RTT/2
// (RTT the largest round trip among the readings): a path whose delays
// differ by A moves each reading by A/2 at most.
class OffsetEstimate {
public:
    enum class Fit {
        Agrees,    // taken in: the intervals are now the intersections
        Disagrees, // no offset fits both it and the earlier readings: ignored
    };

    // A reading of the server's clock against the local clock. A reading's
    // sure interval that misses the sure interval so far means the server's
    // clock (or ours) moved between the readings; it is left out. Working
    // intervals that miss each other while the sure ones meet come from
    // delays that were not half the round trip: the working interval
    // becomes the gap between them, the offsets both readings come closest to.
    Fit Add(const ClockSample &reading);

    bool IsEmpty() const { return readings_ == 0; }
    int Readings() const { return readings_; }

    qint64 OffsetUsec() const { return working_.Middle(); }
    // The half width of the working interval: the error when the path is
    // symmetric. What "±" shows and what the leave-alone rule compares with.
    qint64 UncertaintyUsec() const { return working_.HalfWidth(); }
    // The error, whatever the path's asymmetry.
    qint64 BoundUsec() const;
    // The largest round trip among the readings taken in.
    qint64 RoundTripUsec() const { return roundTripUsec_; }
    // Where the server's whole-second readings tick over, from its whole
    // seconds (a server that sends its time ahead ticks that much before
    // them), so that a later walk can aim at the tick before it has a reply.
    qint64 TickPhaseUsec() const { return tickPhaseUsec_; }

    const OffsetInterval &Working() const { return working_; }
    const OffsetInterval &Sure() const { return sure_; }

    // The estimate after the local clock moved by `clockMovedUsec` (forward
    // positive: the offset shrinks by as much) and time passed with a drift
    // of up to `widenUsec` either way: both intervals grow by that on each
    // side. Carries an estimate from one walk to the next.
    OffsetEstimate Carried(qint64 clockMovedUsec, qint64 widenUsec) const;

private:
    OffsetInterval working_;
    OffsetInterval sure_;
    qint64 roundTripUsec_ = 0;
    qint64 tickPhaseUsec_ = 0;
    int readings_ = 0;
};

// How far the clock may lie from the server's time, on any path, once it has
// been moved by `movedUsec` (forward positive; 0 when left alone, where it
// keeps the whole estimated offset): what the "±" shows.
qint64 ShownBoundUsec(const OffsetEstimate &estimate, qint64 movedUsec);

} // namespace bw

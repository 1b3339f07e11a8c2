#pragma once
#include "OffsetEstimate.h"

#include <optional>
#include <vector>

namespace bw {

// How hard one walk may press the server it reached.
struct ProbeLimits {
    // Between the starts of two connections to the server; a little over the
    // 4 s public servers ask for, so that a timer firing a few milliseconds
    // late on one probe and on time on the next still keeps to it.
    qint64 spacingUsec = 4'025'000;
    int connections = 10;             // to this server in one walk, the first reading included
    qint64 walkUsec = 45'000'000;     // from the walk's start until its last reply at the latest
    qint64 replyWaitUsec = 5'000'000; // how long a probe may take before it is given up
    // Refinement stops once the estimate's bound is within this of half the
    // quickest round trip, which no probe can remove.
    qint64 enoughUsec = 5'000;
};

// The refinement of one walk against the server it reached: when to connect
// next so that the server reads its clock on the boundary of one of its
// seconds, and when to stop.
//
// The method is bisection on the boundary. The server's second ticks over at
// the local instant K - offset (K whole seconds). A probe is sent so that the
// middle of its round trip falls on that instant for the current estimate,
// the middle of the working interval; the second the server names then says
// on which side of that instant its clock really ticked, and the working
// interval halves. From one reading (1 s wide) 7 more bring its half width
// under 4 ms. All instants are the local clock's, in microseconds, the clock
// the readings are taken with.
class ProbePlan {
public:
    enum class State {
        Refining,
        Converged,        // the bound is small enough
        OutOfConnections, // the walk's connections to this server are spent
        OutOfTime,        // no further probe could finish within the walk's time
        ProbeFailed,      // a connection failed, was refused or gave no readable reply
        Disagreed,        // a reading fits none of the earlier ones: the server's clock moved
        NearLeapSecond,   // the next probe would come within 10 s of an announced leap second
    };
    // No probe is placed this near an announced leap second: either clock
    // may repeat or skip a second there, whenever it hears of it.
    static constexpr qint64 kLeapMarginUsec = 10'000'000;

    // `walkStartUsec`: when the walk began; it must end 45 s after that.
    explicit ProbePlan(qint64 walkStartUsec, ProbeLimits limits = {});

    // Starts from an estimate carried over from earlier walks. The next probe
    // (the walk's first connection, if it is timed with Next()) is placed at
    // its predicted boundary and narrows it. One bit cannot tell a carried
    // interval that is off from one that is right when every answer pushes
    // to the same side, so an estimate that ends on an edge of the carried
    // interval gets one more probe placed just beyond that edge. A reading
    // that contradicts the carried interval refutes it: refinement goes on
    // from this walk's readings alone.
    void Seed(const OffsetEstimate &carried);
    // A connection to this server that started earlier (a previous walk's):
    // the next one keeps its distance from it.
    void EarlierConnection(qint64 sentUsec);

    // One connection's reply, read and decoded.
    void Reading(const ClockSample &reading);
    // A connection that failed, was refused, or gave no readable reply.
    void Failed(qint64 sentUsec);

    // When to start the next connection (never before `nowUsec`), or nothing
    // when refinement is over; then State() says why.
    std::optional<qint64> Next(qint64 nowUsec);

    State state() const { return state_; }
    bool Seeded() const { return seeded_; }
    // A carried estimate that the walk's readings agreed with.
    bool Confirmed() const { return seeded_ && fresh_ > 0; }
    const OffsetEstimate &Estimate() const { return estimate_; }
    int Connections() const { return connections_; }

private:
    bool Enough() const;
    bool AcrossLeapSecond(const ClockSample &reading) const;
    void AfterReading();
    int EdgeToCheck() const; // -1 low, +1 high, 0 none

    ProbeLimits limits_;
    qint64 walkStartUsec_;
    std::optional<qint64> lastSentUsec_;
    std::optional<qint64> quickestRoundTripUsec_;
    OffsetEstimate estimate_;
    State state_ = State::Refining;
    int connections_ = 0;
    int fresh_ = 0; // readings of this walk taken into the estimate
    bool seeded_ = false;
    OffsetEstimate seed_;
    std::vector<ClockSample> freshReadings_;
    int checkingEdge_ = 0;  // the probe in flight checks this edge of the seed
    qint64 leapAtUsec_ = 0; // an announced leap second (server time), or 0
    // Where the server's readings tick over, from its whole seconds: a
    // server that sends its time ahead ticks that much before them.
    qint64 tickPhaseUsec_ = 0;
};

} // namespace bw

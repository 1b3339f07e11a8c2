#pragma once
#include "core/CarriedEstimate.h"
#include "core/ClockStep.h"
#include "core/MonotonicClock.h"
#include "core/ProbePlan.h"
#include "core/SystemClock.h"

#include <QHash>
#include <QString>
#include <optional>

namespace bw {

// What the client keeps from one walk to the next: when each server was
// last connected to, the offset of the server that answered last (with our
// own changes of the clock taken off it), a slew of ours still running, and
// the change the last "too large" or "not confirmed" notice named. Servers
// are the same whatever the case of their names.
class ServerMemory {
public:
    ServerMemory(SystemClock &clock, MonotonicClock monotonic);

    // No server is connected to twice within this.
    static constexpr int PoliteMs = 4000;
    // A connection to `server` begins now.
    void Asked(const QString &server);
    // How long `server` must still wait for its next connection, in ms (0: none).
    qint64 PoliteWaitMs(const QString &server) const;

    // A server whose offset is carried is first asked at its predicted
    // tick, so that the walk's first reading already narrows it: how long
    // to wait for that, in milliseconds (0: at once).
    qint64 FirstWaitMs(const QString &server, const ProbeLimits &limits) const;
    // What is carried of `server`'s offset now, if anything.
    std::optional<OffsetEstimate> CarriedFor(const QString &server) const;
    // What a walk learnt of `server`; `refuted`: it contradicted what was carried.
    void Keep(const QString &server, const OffsetEstimate &estimate, bool refuted = false);

    // Our own changes, once the clock took them.
    void Stepped(ClockStep by);
    // `uncertaintyUsec`: how far the offset the slew corrects may be off.
    void Slewed(ClockStep by, qint64 uncertaintyUsec);
    // Someone else set the clock or the machine slept: nothing carried holds,
    // and a slew of ours is over.
    void Disturbed();
    // What our slew still has to move the clock.
    ClockStep SlewInFlight() const { return carried_.SlewLeft(monotonic_.Usec()); }
    // ... and how far the offset it corrects may have been off; 0 when none runs.
    qint64 SlewUncertaintyUsec() const { return SlewInFlight() == ClockStep{} ? 0 : slewUncertaintyUsec_; }

    // The change a notice named, until a walk sets the clock or finds it right:
    // "Update Now" takes no other.
    std::optional<ClockStep> Offered() const { return offered_; }
    void Offer(ClockStep by) { offered_ = by; }
    void ClockRight() { offered_.reset(); }
    // A change of ours told the kernel `estErrorUsec` as the clock's error.
    void KernelTold(qint64 estErrorUsec) { kernelTold_ = estErrorUsec; }
    std::optional<qint64> KernelTold() const { return kernelTold_; }

private:
    SystemClock &clock_;
    const MonotonicClock monotonic_;
    QHash<QString, qint64> lastAsked_; // server (lower case) -> monotonic ms of its last connect
    CarriedEstimate carried_;
    QString carriedServer_; // lower case
    qint64 slewUncertaintyUsec_ = 0;
    std::optional<ClockStep> offered_;
    std::optional<qint64> kernelTold_;
};

} // namespace bw

#pragma once
#include "core/ProbePlan.h"
#include "core/SystemClock.h"
#include "net/DaytimeQuery.h"
#include "net/WalkParts.h"

#include <QHostAddress>
#include <functional>
#include <optional>

namespace bw {

// The connections a walk makes to the server that answered it, after its
// first reply, to narrow the server's offset from whole seconds to a few
// milliseconds. The probe plan says when each one starts; this class waits
// for that on a timer (the event loop keeps running) and asks the server
// through a DaytimeQuery. A probe that fails or disagrees ends the
// refinement; the estimate keeps what came before it.
class ServerRefinement {
public:
    // Lent by the walk's owner, used only while the refinement runs.
    struct Parts {
        ClientConnection &connection;
        OneShotTimer &startTimer; // waits for the plan's instant
        OneShotTimer &replyTimer; // bounds one probe
    };
    ServerRefinement(SystemClock &clock, Parts parts);
    ~ServerRefinement();

    using Done = std::function<void(const ProbePlan &plan)>;
    // Refines `first`, the walk's reading of the server at `address`, from a
    // carried estimate when there is one. `done` runs once, later, on the
    // event loop, unless Stop() comes first.
    void Begin(const QHostAddress &address, quint16 port, const ClockSample &first,
               const std::optional<OffsetEstimate> &carried, Done done, ProbeLimits limits = {});
    void Stop();
    bool Running() const { return running_; }

private:
    void Schedule();
    void Probe();
    void Answered(const DaytimeQuery::Result &result);
    void End();

    SystemClock &clock_;
    OneShotTimer &startTimer_;
    DaytimeQuery query_;
    std::optional<ProbePlan> plan_;
    Done done_;
    QHostAddress address_;
    quint16 port_ = 13;
    bool running_ = false;
    qint64 replyWaitMs_ = 5000;
    qint64 plannedUsec_ = 0; // when the plan wanted the probe in flight to start
    // How late the timer has been starting probes, learnt from the last ones
    // and taken off the next wait: a probe that always lands a few
    // milliseconds after the instant it aims at tells the same side every time.
    qint64 lateUsec_ = 0;
};

} // namespace bw

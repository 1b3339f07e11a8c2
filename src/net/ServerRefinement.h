#pragma once
#include "core/ProbePlan.h"
#include "core/SystemClock.h"
#include "net/WalkParts.h"

#include <QHostAddress>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

// The connections a walk makes to the server that answered it, after its
// first reply, to narrow the server's offset from whole seconds to a few
// milliseconds. The probe plan says when each one starts; this class waits
// for that on a timer (the event loop keeps running), connects, and reads the
// one line. The send time is read just before the connection starts and the
// arrival when the first bytes are seen. A probe that fails or disagrees ends
// the refinement; the estimate keeps what came before it.
class ServerRefinement {
public:
    struct Parts {
        std::unique_ptr<ClientConnection> connection;
        std::unique_ptr<OneShotTimer> startTimer; // waits for the plan's instant
        std::unique_ptr<OneShotTimer> replyTimer; // bounds one probe
    };
    // Any part left empty is the program's Qt one.
    ServerRefinement(SystemClock &clock, Parts parts = {});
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
    void OnDataArrived();
    void OnEnded(); // the peer closed, or the probe's time ran out
    void Read();
    void Failed();
    void End();

    SystemClock &clock_;
    Parts parts_;
    std::optional<ProbePlan> plan_;
    Done done_;
    QHostAddress address_;
    quint16 port_ = 13;
    bool running_ = false;
    bool connected_ = false;
    qint64 replyWaitMs_ = 5000;
    qint64 plannedUsec_ = 0; // when the plan wanted the probe in flight to start
    // How late the timer has been starting probes, learnt from the last ones
    // and taken off the next wait: a probe that always lands a few
    // milliseconds after the instant it aims at tells the same side every time.
    qint64 lateUsec_ = 0;
    ClockSample probe_;
};

} // namespace bw

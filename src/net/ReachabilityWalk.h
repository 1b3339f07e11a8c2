#pragma once
// A walk when the network comes back: a laptop joins a network, a VPN comes
// up. Without it the clock waits for the next tick, up to the longest
// interval. What reports reachability is the platform's; this decides when.
#include "core/MonotonicClock.h"
#include "net/WalkParts.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace bw {

enum class Reachability { Unknown, Offline, Online };

class ReachabilityWalk {
public:
    // A fresh network needs a moment (addresses, routes, name servers) before
    // a walk can reach anyone; the walk starts this long after it returns.
    static constexpr int SettleMs = 3000;
    // At most one such walk this often; a return sooner waits for it.
    static constexpr int MinSpacingMs = 60000;
    // And never sooner than this after another walk ended, so no server
    // hears from the program twice within 4 s.
    static constexpr int AfterWalkMs = 4000;

    // `startWalk` runs a walk; `walking` says whether a walk is under way.
    ReachabilityWalk(std::function<void()> startWalk, MonotonicClock monotonic,
                     std::unique_ptr<OneShotTimer> timer, std::function<bool()> walking = {});

    // What the platform reports now. Unknown leaves the last known state.
    void Changed(Reachability reachability);
    // A walk (of any kind) ended now.
    void WalkEnded();

private:
    void Arm();
    void Fire();

    std::function<void()> startWalk_;
    const MonotonicClock monotonic_;
    std::unique_ptr<OneShotTimer> timer_;
    std::function<bool()> walking_;
    Reachability known_ = Reachability::Unknown;
    bool haveWalked_ = false;
    qint64 lastWalk_ = 0;
    bool haveEnded_ = false;
    qint64 lastEnded_ = 0;
};

} // namespace bw

#include "net/ReachabilityWalk.h"

#include <algorithm>

namespace bw {

ReachabilityWalk::ReachabilityWalk(std::function<void()> startWalk, MonotonicClock monotonic,
                                   std::unique_ptr<OneShotTimer> timer, std::function<bool()> walking)
    : startWalk_(std::move(startWalk)), monotonic_(std::move(monotonic)), timer_(std::move(timer)),
      walking_(std::move(walking))
{
}

void ReachabilityWalk::Changed(Reachability reachability)
{
    if (reachability == Reachability::Unknown || reachability == known_)
        return;
    const Reachability before = known_;
    known_ = reachability;
    if (reachability == Reachability::Offline) {
        timer_->Stop(); // nothing to reach; the next return arms it again
        return;
    }
    // The first report at start-up is no return: start-up walks anyway.
    if (before == Reachability::Offline)
        Arm();
}

void ReachabilityWalk::WalkEnded()
{
    haveEnded_ = true;
    lastEnded_ = monotonic_.Ms();
}

void ReachabilityWalk::Arm()
{
    const qint64 now = monotonic_.Ms();
    qint64 due = now + SettleMs;
    if (haveWalked_)
        due = std::max(due, lastWalk_ + MinSpacingMs);
    if (haveEnded_)
        due = std::max(due, lastEnded_ + AfterWalkMs);
    timer_->Start(int(due - now), [this] { Fire(); });
}

void ReachabilityWalk::Fire()
{
    if (known_ != Reachability::Online)
        return;
    if (walking_ && walking_()) {
        // That walk may have begun before the network was back; look again
        // once it is over.
        timer_->Start(AfterWalkMs, [this] { Fire(); });
        return;
    }
    if (haveEnded_ && monotonic_.Ms() - lastEnded_ < AfterWalkMs) {
        Arm();
        return;
    }
    haveWalked_ = true;
    lastWalk_ = monotonic_.Ms();
    startWalk_();
}

} // namespace bw

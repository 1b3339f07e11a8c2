#pragma once

namespace bw {

// The synchronisation as the main window drives it.
class SyncCommands {
public:
    virtual ~SyncCommands() = default;
    // "Update Now": a walk the user asked for.
    virtual void SyncNow() = 0;
    // The timer's tick: a scheduled walk.
    virtual void TimerTick() = 0;
};

} // namespace bw

#pragma once
#include "core/ClockKeeper.h"

namespace bw {

// The synchronisation as the main window drives it.
class SyncCommands {
public:
    virtual ~SyncCommands() = default;
    // "Update Now": a walk the user asked for. `overruleKeeper`: the user,
    // asked, let it change a clock another synchroniser keeps.
    virtual void SyncNow(bool overruleKeeper) = 0;
    void SyncNow() { SyncNow(false); }
    // Who keeps the clock now.
    virtual ClockKeeper Keeper() const = 0;
    // The timer's tick: a scheduled walk.
    virtual void TimerTick() = 0;
};

} // namespace bw

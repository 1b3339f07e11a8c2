#pragma once
#include "core/ClockKeeper.h"

#include <QString>
#include <functional>

namespace bw {

// What the walks learn of the machine's own time keeping: whether another
// synchroniser keeps the clock, and the way to hand it to this program. The
// platform follows the system's time service (and reads the kernel's state)
// behind it; the program hands Keeper() to the walks (SyncClient::SetKeeper)
// and ReportChanged() to SyncClient::KeeperChanged.
class TimeService {
public:
    virtual ~TimeService() = default;
    // Who keeps the clock now: read at every decision.
    virtual ClockKeeper Keeper() const = 0;
    // Whether the system's time service could hand the clock over (it
    // answers on the bus): otherwise HandOver fails at once.
    virtual bool CanHandOver() const = 0;
    // Asks the system's time service to stop its synchroniser, letting it
    // ask the user for a password; `done(ok, why)` runs once, later.
    virtual void HandOver(std::function<void(bool ok, const QString &why)> done) = 0;
    // Runs on every change of Keeper() the service reports itself.
    void SetChanged(std::function<void(ClockKeeper)> changed) { changed_ = std::move(changed); }

protected:
    void ReportChanged(ClockKeeper keeper)
    {
        if (changed_)
            changed_(keeper);
    }

private:
    std::function<void(ClockKeeper)> changed_;
};

} // namespace bw

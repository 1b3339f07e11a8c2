#pragma once
#include "core/ClockKeeper.h"

#include <QString>
#include <functional>
#include <optional>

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
    // The esterror (usec) this program last told the kernel, if any: a
    // kernel state that still holds it is our own report, not another
    // synchroniser's (SyncClient::KernelTold).
    void SetOwnReport(std::function<std::optional<qint64>()> told) { told_ = std::move(told); }

protected:
    std::optional<qint64> OwnReport() const { return told_ ? told_() : std::nullopt; }
    void ReportChanged(ClockKeeper keeper)
    {
        if (changed_)
            changed_(keeper);
    }

private:
    std::function<void(ClockKeeper)> changed_;
    std::function<std::optional<qint64>()> told_;
};

} // namespace bw

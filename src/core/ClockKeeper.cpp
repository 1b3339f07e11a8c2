/*
 * Names the clock's keeper from the first signal present, the service before the kernel; with
 * neither, the clock counts as ours.
 */
#include "ClockKeeper.h"

namespace bw {

ClockKeeper WhoKeepsTheClock(const KeeperSignals &seen)
{
    if (seen.serviceNtp)
        return *seen.serviceNtp ? ClockKeeper::SystemService : ClockKeeper::Us;
    if (!seen.kernel)
        return ClockKeeper::Us;
    const KernelClockState &k = *seen.kernel;
    // A bound of exactly kKeptMaxErrorUsec still counts as kept.
    if (k.unsync || k.reportedByUs || k.maxErrorUsec < 0 || k.maxErrorUsec > kKeptMaxErrorUsec)
        return ClockKeeper::Us;
    return ClockKeeper::KernelReports;
}

} // namespace bw

#pragma once
#include <QtGlobal>
#include <optional>

namespace bw {

// What the kernel says of its own clock discipline (adjtimex read without
// changing anything).
struct KernelClockState {
    bool unsync = true;       // STA_UNSYNC: nobody vouches for the clock
    qint64 maxErrorUsec = 0;  // the bound the kernel grows by itself until the next report
    qint64 estErrorUsec = -1; // kept as last reported; -1: not read
    // The last report that cleared STA_UNSYNC came from this program.
    bool reportedByUs = false;
};

// Everything the answer to "who keeps this clock?" depends on, gathered by
// the caller.
struct KeeperSignals {
    // systemd's timedated on the system bus: its NTP property (true: a
    // synchroniser such as timesyncd or chronyd runs). None: no timedated
    // answers, and its word is not to be had.
    std::optional<bool> serviceNtp;
    // The kernel's state, where it could be read.
    std::optional<KernelClockState> kernel;
};

enum class ClockKeeper {
    Us,            // nothing else keeps the clock: the walks correct it
    SystemService, // timedated says a synchroniser runs
    KernelReports, // no timedated, but someone else keeps the kernel's error bounds small
};

// A kernel error bound at or below this counts as kept: a synchroniser that
// polls every 2048 s (timesyncd's and chronyd's longest wait) lets the
// kernel grow it by about a second between reports.
constexpr qint64 kKeptMaxErrorUsec = 2LL * 1000000;

// timedated's word decides where it is heard; only where it is not does the
// kernel's state count: cleared STA_UNSYNC with a small error bound, last
// reported by someone else. STA_PLL alone proves nothing (ntpd sets it while
// still unsynchronised), and chronyd keeps the clock without it.
ClockKeeper WhoKeepsTheClock(const KeeperSignals &seen);

// The kernel still holds the report this program (or the service for it)
// made last, `toldEstErrorUsec`: its esterror is kept unchanged until the
// next report, so an equal one is ours and proves no one else keeps the clock.
inline void MarkOwnReport(KernelClockState &k, std::optional<qint64> toldEstErrorUsec)
{
    if (toldEstErrorUsec && !k.unsync && k.estErrorUsec == *toldEstErrorUsec)
        k.reportedByUs = true;
}

inline bool KeptElsewhere(ClockKeeper keeper)
{
    return keeper != ClockKeeper::Us;
}

} // namespace bw

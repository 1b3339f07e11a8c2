#pragma once
#include "SystemClock.h"

#include <QtGlobal>
#include <deque>
#include <functional>

namespace bw {

// The limits a run that sets the clock itself (root) holds to, the same as
// the clock service holds every other caller to:
//   - over any 24 hours the sizes of the changes made without the user asking
//     add up to at most 1000 s; past that only a change the user asked for is
//     made (a clock that reads before the release date is exempt: it is
//     wrong by far more, and the walk asks two servers before such a change);
//   - at most 6 changes in any minute, asked for or not.
// Ages are read on a monotonic clock (the caller injects CLOCK_BOOTTIME), so
// stepping the real-time clock neither ages nor renews an entry.
//
// The count is kept in memory. A restart empties it, but only an
// administrator can restart a root run, and an administrator may set the
// clock anyway; what the allowance bounds is a server (or the path to it)
// pulling the clock along walk after walk, and no server can restart us.
class ChangeAllowance {
public:
    using MonotonicUsec = std::function<qint64()>;

    static constexpr qint64 kBudgetUsec = 1000LL * 1000000;
    static constexpr qint64 kWindowUsec = 24LL * 3600 * 1000000;
    static constexpr int kRatePerMinute = 6;
    static constexpr qint64 kRateWindowUsec = 60LL * 1000000;

    explicit ChangeAllowance(MonotonicUsec now);

    // Whether a change of `sizeUsec` (either sign) may be made now: Ok,
    // RateLimited or BudgetSpent. `exempt`: the clock reads before the
    // release date.
    ClockResult Check(qint64 sizeUsec, bool interactive, bool exempt) const;
    // Counts a change that was made.
    void Record(qint64 sizeUsec, bool interactive, bool exempt);

    // The unattended change counted within the last 24 hours.
    qint64 UsedUsec() const;

    // Which limit a refusal of Check() met, in words for the history:
    // empty for Ok.
    QString RefusalDetail(ClockResult refusal) const;

private:
    struct Entry {
        qint64 atUsec;
        qint64 amountUsec; // 0 for changes that do not count against the budget
    };
    void Prune(qint64 now) const;

    MonotonicUsec now_;
    mutable std::deque<Entry> entries_; // oldest first
};

} // namespace bw

#pragma once
#include "ClockRules.h"
#include "SystemClock.h"

#include <QtGlobal>
#include <deque>
#include <functional>

namespace bw {

// The rule book (ClockRules.h) for a run that sets the clock itself (root),
// the same the clock service holds every other caller to:
//   - over any 24 hours, the changes made without the user asking leave the
//     clock at most 1000 s from where it stood 24 hours earlier, move it
//     away from there at most 3000 s and back towards it at most 3000 s; a
//     correction of at most 1 s that leaves it within 1 s of there is always
//     made. Past that only a change the user asked for is made;
//   - a step of more than 1000 s is made only when asked for, unless the
//     clock reads before the release date and the step lands at most three
//     years past it (a dead clock battery);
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

    explicit ChangeAllowance(MonotonicUsec now);

    // Whether a change of the clock `by` from where it reads, `wallUsec`,
    // may be made now: Ok, or the refusal (RateLimited,
    // BudgetSpent, StepTooLarge, Implausible) with its reason in words for
    // the history. `interactive`: the user asked for it, which is consent.
    ClockOutcome Check(qint64 wallUsec, ClockStep by, bool slew, bool interactive) const;
    // Counts a change that was made.
    void Record(qint64 wallUsec, ClockStep by, bool slew, bool interactive);

    // What the unattended changes within the last 24 hours add up to.
    rules::Window Window() const;

private:
    struct Entry {
        qint64 atUsec;
        qint64 changeUsec; // 0 for changes that the window does not count
        quint64 movedUsec; // what the rule book counted it as
        quint64 returnedUsec;
    };
    void Prune(qint64 now) const;
    QString Reason(bw_reason reason) const;

    MonotonicUsec now_;
    mutable std::deque<Entry> entries_; // oldest first
};

} // namespace bw

/*
 * Decides whether the clock may be changed now, from a list of the changes already made. Check
 * applies the rate limit first, then puts the change to the rule book together with the sums of
 * the last window. Record has to follow each change that was made, or later checks work from sums
 * that are too low. Entries age on the injected clock and are pruned whenever the list is
 * consulted.
 */
#include "ChangeAllowance.h"

namespace bw {

ChangeAllowance::ChangeAllowance(MonotonicUsec now) : now_(std::move(now))
{
}

void ChangeAllowance::Prune(qint64 now) const
{
    // Entries are appended in time order, so looking at the front is enough; one exactly a window
    // old is already out.
    while (!entries_.empty() && now - entries_.front().atUsec >= rules::kWindowUsec)
        entries_.pop_front();
}

rules::Window ChangeAllowance::Window() const
{
    Prune(now_());
    rules::Window window{};
    for (const Entry &e : entries_)
        bw_window_add(&window, e.changeUsec, e.movedUsec, e.returnedUsec);
    return window;
}

ClockOutcome ChangeAllowance::Check(qint64 wallUsec, ClockStep by, bool slew, bool interactive) const
{
    const qint64 now = now_();
    Prune(now);
    int recent = 0;
    // Changes the user asked for and changes the window does not count are included here.
    for (const Entry &e : entries_)
        if (now - e.atUsec < rules::kRateWindowUsec)
            ++recent;
    // With the limit at 6, the sixth change within a minute passes and the seventh is refused.
    if (recent >= rules::kChangesPerMinute)
        return ClockOutcome{ClockResult::RateLimited, 0,
                            QStringLiteral("this program changes the clock at most %1 times a minute")
                                .arg(rules::kChangesPerMinute)};
    const rules::Verdict v = rules::Judge({wallUsec, by.Usec(), slew, interactive, interactive}, Window());
    if (v.action == BW_MAKE)
        return {};
    return ClockOutcome{rules::ResultOf(v.reason), 0, Reason(v.reason)};
}

void ChangeAllowance::Record(qint64 wallUsec, ClockStep by, bool slew, bool interactive)
{
    // Judged against the window before the entry is added, otherwise the change would be weighed
    // against itself.
    const rules::Verdict v = rules::Judge({wallUsec, by.Usec(), slew, interactive, interactive}, Window());
    const bool counted = v.action == BW_MAKE && v.counted;
    // An uncounted change is stored with zeros: it adds nothing to the sums but still takes a
    // place in the rate limit.
    entries_.push_back(
        Entry{now_(), counted ? by.Usec() : 0, counted ? v.moved_usec : 0, counted ? v.returned_usec : 0});
}

QString ChangeAllowance::Reason(bw_reason reason) const
{
    const rules::Window w = Window();
    // One decimal is kept, so 12340000 us reads as 12.3.
    const auto seconds = [](double usec) { return QString::number(usec / 1e6, 'f', 1); };
    switch (reason) {
    case BW_IMPLAUSIBLE:
        return QStringLiteral("the instant lies before the release date or from %1 on")
            .arg(BW_CLOCK_CEILING_YEAR);
    case BW_LARGE_STEP:
        return QStringLiteral("a step of more than %1 s is made only when asked for")
            .arg(BW_LARGE_STEP_SECONDS);
    case BW_BEYOND_REACH:
        return QStringLiteral("a clock that read before the release date is set without asking to at "
                              "most %1 days past it")
            .arg(BW_DEAD_BATTERY_REACH_SECONDS / 86400);
    case BW_DISPLACEMENT:
        return QStringLiteral("changes made without asking move the clock at most %1 s from where it "
                              "stood 24 hours earlier; it stands %2 s from there")
            .arg(rules::kDisplacementLimitUsec / rules::kUsecPerSecond)
            .arg(seconds(double(bw_magnitude(w.net_usec))));
    case BW_MOVEMENT:
        return QStringLiteral("changes made without asking move the clock at most %1 s back and forth "
                              "in 24 hours; %2 s are used")
            .arg(rules::kMovementLimitUsec / rules::kUsecPerSecond)
            .arg(seconds(double(w.moved_usec)));
    case BW_RETURNS_SPENT:
        return QStringLiteral("changes made without asking bring the clock back at most %1 s in 24 hours; "
                              "%2 s are used")
            .arg(rules::kMovementLimitUsec / rules::kUsecPerSecond)
            .arg(seconds(double(w.returned_usec)));
    // A reason without wording here still refuses the change, only with an empty text.
    default:
        return {};
    }
}

} // namespace bw

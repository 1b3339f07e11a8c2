#include "ChangeAllowance.h"

namespace bw {

ChangeAllowance::ChangeAllowance(MonotonicUsec now) : now_(std::move(now))
{
}

void ChangeAllowance::Prune(qint64 now) const
{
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
    for (const Entry &e : entries_)
        if (now - e.atUsec < rules::kRateWindowUsec)
            ++recent;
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
    const rules::Verdict v = rules::Judge({wallUsec, by.Usec(), slew, interactive, interactive}, Window());
    const bool counted = v.action == BW_MAKE && v.counted;
    entries_.push_back(
        Entry{now_(), counted ? by.Usec() : 0, counted ? v.moved_usec : 0, counted ? v.returned_usec : 0});
}

QString ChangeAllowance::Reason(bw_reason reason) const
{
    const rules::Window w = Window();
    char text[320];
    return QString::fromUtf8(bw_refusal_text(reason, &w, "without asking", text, sizeof text));
}

} // namespace bw

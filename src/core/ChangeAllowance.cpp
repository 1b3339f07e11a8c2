#include "ChangeAllowance.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace bw {

namespace {
qint64 Magnitude(qint64 usec)
{
    // The most negative value has no positive twin; it is far past any budget.
    return usec == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                      : std::llabs(usec);
}
} // namespace

ChangeAllowance::ChangeAllowance(MonotonicUsec now) : now_(std::move(now))
{
}

void ChangeAllowance::Prune(qint64 now) const
{
    while (!entries_.empty() && now - entries_.front().atUsec >= kWindowUsec)
        entries_.pop_front();
}

qint64 ChangeAllowance::UsedUsec() const
{
    const qint64 now = now_();
    Prune(now);
    qint64 used = 0;
    for (const Entry &e : entries_)
        used = (used > kBudgetUsec) ? used : used + e.amountUsec;
    return used;
}

ClockResult ChangeAllowance::Check(qint64 sizeUsec, bool interactive, bool exempt) const
{
    const qint64 now = now_();
    Prune(now);
    int recent = 0;
    for (const Entry &e : entries_)
        if (now - e.atUsec < kRateWindowUsec)
            ++recent;
    if (recent >= kRatePerMinute)
        return ClockResult::RateLimited;
    if (interactive || exempt)
        return ClockResult::Ok;
    const qint64 used = UsedUsec();
    const qint64 size = Magnitude(sizeUsec);
    if (used >= kBudgetUsec || size > kBudgetUsec - used)
        return ClockResult::BudgetSpent;
    return ClockResult::Ok;
}

void ChangeAllowance::Record(qint64 sizeUsec, bool interactive, bool exempt)
{
    const qint64 now = now_();
    Prune(now);
    const qint64 amount = (interactive || exempt) ? 0 : std::min(Magnitude(sizeUsec), kBudgetUsec + 1);
    entries_.push_back(Entry{now, amount});
}

QString ChangeAllowance::RefusalDetail(ClockResult refusal) const
{
    switch (refusal) {
    case ClockResult::RateLimited:
        return QStringLiteral("this program changes the clock at most %1 times a minute")
            .arg(kRatePerMinute);
    case ClockResult::BudgetSpent:
        return QStringLiteral("changes made without asking add up to at most %1 s in 24 hours; "
                              "%2 s are used")
            .arg(kBudgetUsec / 1000000)
            .arg(QString::number(double(UsedUsec()) / 1e6, 'f', 1));
    default:
        return {};
    }
}

} // namespace bw

#include "net/DrainList.h"

namespace bw {

void DrainList::Add(UniqueFd fd, qint64 nowMs)
{
    const int n = fd.Get();
    if (n < 0 || Contains(n))
        return;
    if (size_t(n) >= entries_.size())
        entries_.resize(size_t(n) + 1 + entries_.size() / 2);
    Entry &e = entries_[size_t(n)];
    e.fd = std::move(fd);
    e.since = nowMs;
    e.next = -1;
    e.prev = tail_;
    if (tail_ >= 0)
        entries_[size_t(tail_)].next = n;
    else
        head_ = n;
    tail_ = n;
    ++count_;
}

UniqueFd DrainList::Take(int fd)
{
    if (!Contains(fd))
        return {};
    Entry &e = entries_[size_t(fd)];
    if (e.prev >= 0)
        entries_[size_t(e.prev)].next = e.next;
    else
        head_ = e.next;
    if (e.next >= 0)
        entries_[size_t(e.next)].prev = e.prev;
    else
        tail_ = e.prev;
    e.prev = e.next = -1;
    --count_;
    return std::move(e.fd);
}

int DrainList::OldestExpired(qint64 nowMs, qint64 lingerMs) const
{
    // In the order drains began: only the oldest can be the first due.
    return head_ >= 0 && entries_[size_t(head_)].since + lingerMs <= nowMs ? head_ : -1;
}

} // namespace bw

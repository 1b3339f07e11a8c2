#pragma once
// Connections that are closed on our side and still wait for their client to
// close: their descriptors, in the order they began, each with the instant
// it began. Instants come from the caller (milliseconds of a monotonic
// clock), so the linger can be tried without waiting.
#include "core/UniqueFd.h"

#include <QtGlobal>

#include <utility>
#include <vector>

namespace bw {

class DrainList {
public:
    // Takes `fd`, which began to drain at `nowMs`, as the newest entry.
    // (Add and Take are here, inline: a busy server calls each once per
    // connection.)
    void Add(UniqueFd fd, qint64 nowMs)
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
    bool Contains(int fd) const
    {
        return fd >= 0 && size_t(fd) < entries_.size() && entries_[size_t(fd)].fd;
    }
    // Takes the entry for `fd` out of the list and hands its descriptor
    // back; an invalid one when `fd` is not in the list.
    UniqueFd Take(int fd)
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
    // The entry that began first; -1 when the list is empty.
    int Oldest() const { return head_; }
    // The oldest entry when it has waited `lingerMs` or more by `nowMs`, else -1.
    int OldestExpired(qint64 nowMs, qint64 lingerMs) const;
    int Count() const { return count_; }

private:
    struct Entry { // per descriptor: an intrusive list in the order drains began
        UniqueFd fd;
        qint64 since = 0;
        int prev = -1, next = -1;
    };
    std::vector<Entry> entries_; // index = descriptor
    int head_ = -1, tail_ = -1;
    int count_ = 0;
};

} // namespace bw

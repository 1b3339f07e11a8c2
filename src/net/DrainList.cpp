#include "net/DrainList.h"

namespace bw {

int DrainList::OldestExpired(qint64 nowMs, qint64 lingerMs) const
{
    // In the order drains began: only the oldest can be the first due.
    return head_ >= 0 && entries_[size_t(head_)].since + lingerMs <= nowMs ? head_ : -1;
}

} // namespace bw

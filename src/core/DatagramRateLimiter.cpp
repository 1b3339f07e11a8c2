#include "DatagramRateLimiter.h"

#include <algorithm>
#include <cstring>

namespace bw {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// Slots looked at for one source; past them the oldest entry gives way.
constexpr int kProbe = 8;

std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::uint64_t LoadBigEndian(const unsigned char *p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

DatagramSource DatagramSource::FromIPv4(std::uint32_t hostOrder)
{
    // The same value an IPv4-mapped IPv6 address gives: one key either way.
    return {0, 0xffff00000000ull | hostOrder};
}

DatagramSource DatagramSource::FromIPv6(const unsigned char bytes[16])
{
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, mapped, sizeof mapped) == 0)
        return FromIPv4(std::uint32_t(bytes[12]) << 24 | std::uint32_t(bytes[13]) << 16 |
                        std::uint32_t(bytes[14]) << 8 | bytes[15]);
    // The interface half is left out: the whole /64 is one source. Its low
    // word 0 cannot meet an IPv4 key, whose low word never is.
    return {LoadBigEndian(bytes), 0};
}

DatagramRateLimiter::DatagramRateLimiter(DatagramLimits limits, std::uint64_t seed)
    : limits_(limits), seed_(Mix(seed ^ 0x6a09e667f3bcc909ull))
{
    const int sourceRate = std::max(1, limits_.perSourcePerSecond);
    const int totalRate = std::max(1, limits_.totalPerSecond);
    sourceInterval_ = kSecondNs / sourceRate;
    sourceTolerance_ = sourceInterval_ * (std::max(1, limits_.perSourceBurst) - 1);
    totalInterval_ = kSecondNs / totalRate;
    totalTolerance_ = totalInterval_ * (std::max(1, limits_.totalBurst) - 1);
    std::uint32_t size = kProbe;
    while (size < std::uint32_t(std::max(kProbe, limits_.tableSize)) && size < (1u << 24))
        size <<= 1;
    table_.resize(size);
    mask_ = size - 1;
}

DatagramRateLimiter::Entry &DatagramRateLimiter::Find(const DatagramSource &source, std::int64_t nowNs)
{
    const std::uint64_t hash = Mix(Mix(source.high ^ seed_) ^ source.low);
    Entry *spare = nullptr;  // an entry with a whole allowance
    Entry *oldest = nullptr; // the one soonest whole again
    for (int i = 0; i < kProbe; ++i) {
        Entry &e = table_[(hash + std::uint64_t(i)) & mask_];
        if (e.used && e.source == source)
            return e;
        if (!e.used || e.fullAt <= nowNs) {
            if (!spare)
                spare = &e;
        } else if (!oldest || e.fullAt < oldest->fullAt) {
            oldest = &e;
        }
    }
    // More sources at once than the table holds: the one closest to a whole
    // allowance gets it early. Generous to that source, but the total limit
    // still bounds what leaves.
    Entry &e = spare ? *spare : *oldest;
    e = Entry{source, 0, true};
    return e;
}

bool DatagramRateLimiter::Allow(const DatagramSource &source, std::int64_t nowNs)
{
    Entry &e = Find(source, nowNs);
    const std::int64_t sourceAt = std::max(e.fullAt, nowNs);
    if (sourceAt - nowNs > sourceTolerance_)
        return false;
    const std::int64_t totalAt = std::max(totalFullAt_, nowNs);
    if (totalAt - nowNs > totalTolerance_)
        return false;
    e.fullAt = sourceAt + sourceInterval_;
    totalFullAt_ = totalAt + totalInterval_;
    return true;
}

int DatagramRateLimiter::Tracked(std::int64_t nowNs) const
{
    return int(std::count_if(table_.begin(), table_.end(),
                             [nowNs](const Entry &e) { return e.used && e.fullAt > nowNs; }));
}

} // namespace bw

#pragma once
// How many daytime datagrams are answered: per source and all together.
// A UDP request's source address can be forged, so every reply may land on
// someone who never asked; the limits keep the service from being a useful
// reflector while a real client, which asks once, is always answered.
#include <cstdint>
#include <vector>

namespace bw {

// A source as the limiter counts it: an IPv4 address, or the /64 an IPv6
// address lies in (one host or one subscriber holds a whole /64, and could
// otherwise ask from 2^64 addresses).
struct DatagramSource {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const DatagramSource &) const = default;

    static DatagramSource FromIPv4(std::uint32_t hostOrder);
    // 16 bytes in network order; an IPv4-mapped address (::ffff:a.b.c.d)
    // counts as its IPv4 address.
    static DatagramSource FromIPv6(const unsigned char bytes[16]);
};

struct DatagramLimits {
    int perSourcePerSecond = 10;
    int perSourceBurst = 10;
    int totalPerSecond = 2000;
    int totalBurst = 200; // a tenth of a second of the total rate
    // Sources remembered at once; fixed, so memory stays the same whatever
    // arrives. A source whose allowance is whole again needs no entry.
    int tableSize = 4096;
};

// Token buckets, kept as the instant each bucket will be full again (GCRA):
// a request passes when that instant is less than one burst ahead of now.
// Time comes from the caller, in nanoseconds of any monotonic clock.
class DatagramRateLimiter {
public:
    explicit DatagramRateLimiter(DatagramLimits limits = {}, std::uint64_t seed = 0);

    // True when a reply to `source` may go out at `nowNs`; counts it.
    bool Allow(const DatagramSource &source, std::int64_t nowNs);

    const DatagramLimits &Limits() const { return limits_; }
    // Sources that still have an entry (their allowance not yet whole).
    int Tracked(std::int64_t nowNs) const;

private:
    struct Entry {
        DatagramSource source;
        std::int64_t fullAt = 0; // when the bucket is full again; <= now: free
        bool used = false;
    };
    Entry &Find(const DatagramSource &source, std::int64_t nowNs);

    DatagramLimits limits_;
    std::uint64_t seed_;
    std::int64_t sourceInterval_, sourceTolerance_;
    std::int64_t totalInterval_, totalTolerance_;
    std::int64_t totalFullAt_ = 0;
    std::vector<Entry> table_;
    std::uint32_t mask_;
};

} // namespace bw

#pragma once
// How many descriptors the daytime server's connections may hold.

namespace bw {

// Descriptors left to the rest of the program beyond what it holds when the
// listener opens: the sync client's socket and its name lookup, the
// privileged channel, the display and session-bus connections, the settings
// file and its temporary copy. Generous: each is a few at most.
inline constexpr int kDescriptorReserve = 64;
// Whatever the limit, connections may hold at least this many.
inline constexpr int kMinDescriptorBudget = 8;

// The most descriptors connections may hold: the process's `limit` less what
// the rest of the program holds (`open` descriptors in all, `held` of them
// by connections; `open` < 0: unknown, taken as none) and the reserve.
int DescriptorBudget(int limit, int open, int held);

// A busy server needs more descriptors than the usual soft limit of 1024:
// raises the soft limit to the hard one. Returns the limit in force afterwards.
int RaiseDescriptorLimit();
// Descriptors this process has open; -1 when /proc cannot tell.
int OpenDescriptorCount();

} // namespace bw

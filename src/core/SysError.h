#pragma once
// How a failed system call crosses into the program: the errno it left and
// where it came from, kept unchanged up to where the user is told, so that
// "the port is in use" and "not permitted" can still be told apart there.
#include <cerrno>
#include <cstdint>

namespace bw {

// What failed. The port opener is its own origin: its EACCES is a refusal
// by whoever decides, not the system's answer to our own bind.
enum class SysOrigin : std::uint8_t {
    None,
    Socket,       // socket()
    SocketOption, // setsockopt()
    Bind,
    Listen,
    Poll,       // epoll_create1(), epoll_ctl()
    Timer,      // timerfd_create()
    PortOpener, // the privileged port opener's answer
};

struct SysError {
    int code = 0; // errno; 0: no failure
    SysOrigin origin = SysOrigin::None;

    // The errno the last call left, for the origin named.
    static SysError Last(SysOrigin from) { return {errno, from}; }

    explicit operator bool() const { return code != 0; }
    bool operator==(const SysError &) const = default;
};

} // namespace bw

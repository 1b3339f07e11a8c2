/*
 * Opens a socket bound to the wildcard address and reads back the port a socket holds. The IPv6
 * and IPv4 branches fill the same zeroed storage and set its length, so one bind serves both.
 * UniqueFd closes the socket on each early return.
 */
#include "net/AnyAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bw {

FdOrError BindAnyAddress(quint16 port, int type)
{
    const int on = 1, off = 0;
    const int protocol = type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP;
    UniqueFd fd(::socket(AF_INET6, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (fd) {
        // This must come before the bind; with the option on, IPv4 clients would be left out.
        if (setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
            return SysError::Last(SysOrigin::SocketOption);
        auto &addr = reinterpret_cast<sockaddr_in6 &>(storage);
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(port);
        length = sizeof addr;
    } else if (errno == EAFNOSUPPORT) {
        // Only a missing address family leads here; another failure, such as running out of
        // descriptors, is reported as it is.
        fd.Reset(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
        if (!fd)
            return SysError::Last(SysOrigin::Socket);
        auto &addr = reinterpret_cast<sockaddr_in &>(storage);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(port);
        length = sizeof addr;
    } else {
        return SysError::Last(SysOrigin::Socket);
    }
    // Datagram sockets go without it, since on Linux it could let two of them share a port.
    if (type == SOCK_STREAM)
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The errno is copied into the result before the descriptor's destructor runs close, which
    // could overwrite it.
    if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&storage), length) != 0)
        return SysError::Last(SysOrigin::Bind);
    return FdOrError(std::move(fd));
}

// After a bind to port 0 this yields the port the kernel picked.
quint16 LocalPortOf(int fd)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        return 0;
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    return 0;
}

} // namespace bw

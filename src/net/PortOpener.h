#pragma once
#include <QtGlobal>

namespace bw {

// Opens a listening TCP socket when the program may not bind the port
// itself (ports below 1024 need a right ordinary users lack).
class PortOpener {
public:
    virtual ~PortOpener() = default;
    // A listening TCP socket bound to `port` on all addresses, or -errno:
    // dual-stack (IPv6 on [::] with IPV6_V6ONLY off, so IPv4 clients come
    // in as ::ffff:a.b.c.d), or IPv4 alone when the kernel has no IPv6. The
    // caller converts the result to its error form at once.
    virtual int OpenListener(quint16 port, int backlog) = 0;
};

} // namespace bw

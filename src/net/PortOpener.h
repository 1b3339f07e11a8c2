#pragma once
#include <QtGlobal>

namespace bw {

// Opens a listening TCP socket when the program may not bind the port
// itself (ports below 1024 need a right ordinary users lack).
class PortOpener {
public:
    virtual ~PortOpener() = default;
    // A listening IPv4 socket bound to `port` on all addresses, or -errno.
    virtual int OpenListener(quint16 port, int backlog) = 0;
};

} // namespace bw

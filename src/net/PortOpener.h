#pragma once
#include "core/UniqueFd.h"

#include <QtGlobal>

#include <functional>

namespace bw {

// Opens a listening TCP socket when the program may not bind the port
// itself (ports below 1024 need a right ordinary users lack).
class PortOpener {
public:
    // A listening TCP socket bound to the port on all addresses (dual-stack
    // where the kernel has IPv6), owned by the receiver from then on, or the
    // failure, from SysOrigin::PortOpener:
    //   EACCES     whoever decides refused this user (see RefusalName);
    //   EPERM      there is nobody to ask (no service, no bus);
    //   EADDRINUSE another program holds the port; other errnos as the system gave them.
    using Opened = std::function<void(FdOrError)>;

    virtual ~PortOpener() = default;
    // Asks for a listener on `port`. `done` runs exactly once, on the calling
    // thread, possibly before this returns or much later (a password prompt).
    virtual void OpenListener(quint16 port, int backlog, Opened done) = 0;
    // What the user would need to be granted, named in a refusal's message
    // ("org.bellwarden.serve-daytime"); empty when there is no such name.
    virtual const char *RefusalName() const { return ""; }
};

} // namespace bw

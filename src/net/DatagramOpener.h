#pragma once
#include "core/UniqueFd.h"

#include <QtGlobal>

#include <functional>

namespace bw {

// Opens the daytime UDP socket when the program may not bind the port
// itself (ports below 1024 need a right ordinary users lack).
class DatagramOpener {
public:
    // A UDP socket bound to the port on all addresses (dual-stack where the
    // kernel has IPv6), owned by the receiver from then on, or the failure,
    // as a PortOpener answers: EACCES refused, EPERM nobody to ask, ...
    using Opened = std::function<void(FdOrError)>;

    virtual ~DatagramOpener() = default;
    // `done` runs exactly once, on the calling thread, possibly before this
    // returns or much later (a password prompt).
    virtual void OpenDatagram(quint16 port, Opened done) = 0;
    // What the user would need to be granted, named in a refusal's message.
    virtual const char *RefusalName() const { return ""; }
};

} // namespace bw

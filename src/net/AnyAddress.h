#pragma once
#include "core/UniqueFd.h"

#include <QtGlobal>

namespace bw {

// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to `port` on every
// address: IPv6 with IPv4 mapped in, or IPv4 alone when the kernel has no
// IPv6. Non-blocking and close-on-exec. A stream socket may rebind while
// earlier replies sit in TIME_WAIT; a port another program holds still
// refuses the bind.
FdOrError BindAnyAddress(quint16 port, int type);

// The port a socket is bound to, read back from it; 0 when it cannot tell.
quint16 LocalPortOf(int fd);

} // namespace bw

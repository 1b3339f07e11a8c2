/*
 * Names a failed system call together with the system's words for its errno. SysErrorText takes
 * the call from OriginName and the words from ErrnoText, and gives the words alone when there is
 * no call to name.
 */
#include "core/ErrnoText.h"

#include <system_error>

namespace bw {

namespace {

QLatin1String OriginName(SysOrigin origin)
{
    switch (origin) {
    case SysOrigin::Socket:
        return QLatin1String("socket");
    case SysOrigin::SocketOption:
        return QLatin1String("setsockopt");
    case SysOrigin::Bind:
        return QLatin1String("bind");
    case SysOrigin::Listen:
        return QLatin1String("listen");
    case SysOrigin::Poll:
        return QLatin1String("epoll");
    case SysOrigin::Timer:
        return QLatin1String("timerfd");
    case SysOrigin::PortOpener:
        return QLatin1String("the privileged port opener");
    // Leads to the empty name below, which SysErrorText tests for.
    case SysOrigin::None:
        break;
    }
    return QLatin1String();
}

} // namespace

QString ErrnoText(int code)
{
    // The category has a message for 0 as well, so success is caught first.
    if (code == 0)
        return {};
    return QString::fromStdString(std::generic_category().message(code));
}

QString SysErrorText(const SysError &error)
{
    if (!error)
        return {};
    const QLatin1String origin = OriginName(error.origin);
    return origin.isEmpty() ? ErrnoText(error.code) : origin + QStringLiteral(": ") + ErrnoText(error.code);
}

} // namespace bw

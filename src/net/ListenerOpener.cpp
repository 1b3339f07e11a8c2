#include "net/ListenerOpener.h"
#include "net/PortOpener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bw {

namespace {

// A bound TCP socket for `port` on every address: IPv6 with IPv4 mapped in,
// or IPv4 alone when the kernel has no IPv6.
FdOrError BindAnyAddress(quint16 port)
{
    const int on = 1, off = 0;
    UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (fd) {
        if (setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
            return SysError::Last(SysOrigin::SocketOption);
        auto &addr = reinterpret_cast<sockaddr_in6 &>(storage);
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(port);
        length = sizeof addr;
    } else if (errno == EAFNOSUPPORT) {
        fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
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
    // Lets a restart bind while earlier replies sit in TIME_WAIT; a port
    // another program listens on still refuses the bind.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&storage), length) != 0)
        return SysError::Last(SysOrigin::Bind);
    return FdOrError(std::move(fd));
}

// Sets our backlog on a bound socket (on one from the port opener, ours
// replaces the service's). A large backlog lets hundreds of clients that
// connect at once all wait in the kernel instead of being turned away.
FdOrError StartListening(UniqueFd fd, int backlog)
{
    if (::listen(fd.Get(), backlog) != 0)
        return SysError::Last(SysOrigin::Listen);
    return FdOrError(std::move(fd));
}

ListenerOpener::Outcome Hand(FdOrError result, UniqueFd &fd, SysError &error)
{
    if (!result.HasFd()) {
        error = result.Error();
        return ListenerOpener::Outcome::Failed;
    }
    fd = result.TakeFd();
    error = {};
    return ListenerOpener::Outcome::Opened;
}

} // namespace

ListenerOpener::ListenerOpener(Answered answered)
    : answered_(std::move(answered)), self_(std::make_shared<ListenerOpener *>(this))
{
}

ListenerOpener::~ListenerOpener() = default;

ListenerOpener::Outcome ListenerOpener::Open(quint16 port, int backlog, UniqueFd &fd, SysError &error)
{
    if (wanted_)
        return Outcome::Opening;
    FdOrError bound = BindAnyAddress(port);
    const int refused = bound.HasFd() ? 0 : bound.Error().code;
    if (!((refused == EACCES || refused == EPERM) && opener_))
        return Hand(bound.HasFd() ? StartListening(bound.TakeFd(), backlog) : std::move(bound), fd, error);

    backlog_ = backlog;
    wanted_ = true;
    if (!asked_) { // a request from before a Cancel may still be under way: it serves
        asked_ = true;
        asking_ = true;
        std::weak_ptr<ListenerOpener *> self = self_;
        opener_->OpenListener(port, backlog, [self](FdOrError answer) {
            if (const auto alive = self.lock())
                (*alive)->OnAnswer(std::move(answer));
            // else: nobody to hand it to; a descriptor closes with `answer`
        });
        asking_ = false;
    }
    // An opener that answered at once has left its outcome here.
    if (immediate_) {
        const std::unique_ptr<FdOrError> answer = std::move(immediate_);
        return Hand(std::move(*answer), fd, error);
    }
    return Outcome::Opening;
}

void ListenerOpener::OnAnswer(FdOrError answer)
{
    asked_ = false;
    if (!wanted_)
        return; // cancelled meanwhile: the descriptor closes here
    wanted_ = false;
    if (answer.HasFd()) {
        // Ours from here on: non-blocking like every socket here, and not
        // handed to programs we might start.
        UniqueFd fd = answer.TakeFd();
        fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
        fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
        answer = StartListening(std::move(fd), backlog_);
    }
    if (asking_)
        immediate_ = std::make_unique<FdOrError>(std::move(answer));
    else
        answered_(std::move(answer));
}

} // namespace bw

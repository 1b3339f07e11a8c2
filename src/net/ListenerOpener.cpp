#include "net/ListenerOpener.h"
#include "net/AnyAddress.h"
#include "net/PortOpener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bw {

namespace {

// Sets our backlog on a bound socket (on one from the port opener, ours
// replaces the service's). A large backlog lets hundreds of clients that
// connect at once all wait in the kernel instead of being turned away.
FdOrError StartListening(UniqueFd fd, int backlog)
{
    if (::listen(fd.Get(), backlog) != 0)
        return SysError::Last(SysOrigin::Listen);
    return FdOrError(std::move(fd));
}

} // namespace

ListenerOpener::ListenerOpener(Answered answered)
    : answered_(std::move(answered)), self_(std::make_shared<ListenerOpener *>(this))
{
}

ListenerOpener::~ListenerOpener() = default;

std::optional<FdOrError> ListenerOpener::Open(quint16 port, int backlog)
{
    if (wanted_)
        return std::nullopt;
    FdOrError bound = BindAnyAddress(port, SOCK_STREAM);
    const int refused = bound.HasFd() ? 0 : bound.Error().code;
    if (!((refused == EACCES || refused == EPERM) && opener_))
        return bound.HasFd() ? StartListening(bound.TakeFd(), backlog) : std::move(bound);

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
        return std::move(*answer);
    }
    return std::nullopt;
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

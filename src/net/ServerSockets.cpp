#include "net/ServerSockets.h"
#include "net/AnyAddress.h"
#include "net/DescriptorBudget.h"
#include "net/PlainCalls.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace bw {
namespace {

// Connections taken per wake-up before the drains get their turn.
constexpr int kAcceptBatch = 128;
// What a draining connection may read in one go before others get a turn.
constexpr qint64 kDrainBudget = 64 * 1024;
// Pause before retrying accepts when the process is out of descriptors.
constexpr long kAcceptPauseMs = 100;
// How often connections that drain too long are looked for.
constexpr long kLingerTickMs = 250;

char g_scratch[16 * 1024]; // what clients send is read here and dropped (serving thread only)

bool IsPeerGone(int err)
{
    return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT;
}

bool IsClientsOwnFailure(int err)
{
    return err == EINTR || err == ECONNABORTED || err == EPROTO || err == ENETDOWN || err == ENOPROTOOPT ||
        err == EHOSTDOWN || err == EHOSTUNREACH || err == ENONET || err == EOPNOTSUPP || err == ENETUNREACH;
}

// Abortive: the client learns at once that the connection is over, and the
// kernel keeps no state for it.
void ResetOnClose(int fd)
{
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

} // namespace

ServerSockets::ServerSockets(Reply &reply, Opened opened, ServerLimits limits, MonotonicClock monotonic)
    : reply_(reply), opened_(std::move(opened)), limits_(limits), monotonic_(std::move(monotonic)),
      opener_([this](FdOrError answer) { OnOpened(std::move(answer)); }), thread_(*this)
{
    setupError_ = thread_.SetupError();
    if (setupError_)
        return;
    for (UniqueFd *timer : {&lingerFd_, &pauseFd_}) {
        timer->Reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        if (!*timer) {
            setupError_ = SysError::Last(SysOrigin::Timer);
            return;
        }
        if (!thread_.Watch(timer->Get(), EPOLLIN)) {
            setupError_ = SysError::Last(SysOrigin::Poll);
            return;
        }
    }
    thread_.Start();
}

ServerSockets::~ServerSockets()
{
    // The serving thread ends before anything it serves goes.
    thread_.Stop();
}

SysError ServerSockets::Listen()
{
    if (listening_)
        return {};
    if (setupError_)
        return setupError_; // without them connections could not be served or ended
    RaiseDescriptorLimit();
    std::optional<FdOrError> opened = opener_.Open(port_, backlog_);
    if (!opened)
        return {}; // the port opener was asked: Opened follows
    if (!opened->HasFd())
        return opened->Error();
    return ServeListener(opened->TakeFd());
}

SysError ServerSockets::ServeListener(UniqueFd fd)
{
    const quint16 port = LocalPortOf(fd.Get());
    SysError error;
    thread_.Run([&] {
        if (!thread_.Watch(fd.Get(), EPOLLIN)) {
            error = SysError::Last(SysOrigin::Poll);
            return;
        }
        listenFd_ = std::move(fd);
        UpdateBudget();
    });
    if (!error) {
        listening_ = true;
        listenPort_ = port;
    }
    return error;
}

void ServerSockets::OnOpened(FdOrError answer)
{
    SysError error = answer.Error();
    if (answer.HasFd())
        error = setupError_ ? setupError_ : ServeListener(answer.TakeFd());
    if (opened_)
        opened_(error);
}

void ServerSockets::CloseListener()
{
    opener_.Cancel();
    if (!listening_)
        return;
    thread_.Run([this] {
        ArmTimer(pauseFd_.Get(), 0, 0);
        thread_.Unwatch(listenFd_.Get());
        listenFd_.Reset();
    });
    listening_ = false;
}

void ServerSockets::ArmTimer(int fd, long firstMs, long everyMs)
{
    itimerspec spec{};
    spec.it_value.tv_sec = firstMs / 1000;
    spec.it_value.tv_nsec = (firstMs % 1000) * 1000000;
    spec.it_interval.tv_sec = everyMs / 1000;
    spec.it_interval.tv_nsec = (everyMs % 1000) * 1000000;
    timerfd_settime(fd, 0, &spec, nullptr);
}

void ServerSockets::UpdateBudget()
{
    budget_ = bw::DescriptorBudget(limits_.descriptors > 0 ? limits_.descriptors : RaiseDescriptorLimit(),
                                   OpenDescriptorCount(), drains_.Count());
}

int ServerSockets::HeldCount()
{
    int held = 0;
    thread_.Run([&] { held = drains_.Count(); });
    return held;
}

int ServerSockets::DescriptorBudget()
{
    int budget = 0;
    thread_.Run([&] { budget = budget_; });
    return budget;
}

void ServerSockets::Serve(const epoll_event *events, int count)
{
    wakeMs_ = -1;
    bool listenerReady = false;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listenFd_.Get()) {
            listenerReady = true;
        } else if (fd == lingerFd_.Get()) {
            std::uint64_t ticks = 0;
            if (::read(fd, &ticks, sizeof ticks) == sizeof ticks)
                ExpireDrains();
        } else if (fd == pauseFd_.Get()) {
            std::uint64_t ticks = 0;
            if (::read(fd, &ticks, sizeof ticks) == sizeof ticks && listenFd_)
                thread_.Rewatch(listenFd_.Get(), EPOLLIN);
        } else {
            DrainReadable(fd);
        }
    }
    // Accept after the drains: a descriptor closed above may come back from
    // accept, and no event of this batch refers to it any more. A batch cut
    // short leaves the listener readable: the next wait returns at once.
    if (listenerReady)
        AcceptBatch();
}

void ServerSockets::PauseAccepting()
{
    // Stop watching the listener for a moment instead of spinning on it;
    // clients wait in the backlog.
    thread_.Rewatch(listenFd_.Get(), 0);
    ArmTimer(pauseFd_.Get(), kAcceptPauseMs, 0);
}

bool ServerSockets::AcceptBatch()
{
    for (int i = 0; i < kAcceptBatch && listenFd_; ++i) {
        const int fd = plain::Accept(listenFd_.Get(), SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // A new client is worth more than one that has had its line and
            // still not closed: the longest waiting go first. (The new one
            // borrows from the reserve until then.)
            while (drains_.Count() >= budget_ && drains_.Oldest() >= 0)
                EndDrain(drains_.Oldest(), true);
            // One reading of the clock for all the drains a wake-up begins.
            if (wakeMs_ < 0)
                wakeMs_ = monotonic_.Ms();
            Answer(fd, wakeMs_);
            continue;
        }
        const int err = errno;
        if (err == EAGAIN)
            return false; // nothing more waiting
        if (IsClientsOwnFailure(err))
            continue; // that client is gone; the next may be fine
        if (err == EMFILE || err == ENFILE) {
            // The rest of the program holds more than it did: count again,
            // and go on while drains can make room.
            UpdateBudget();
            if (drains_.Count() >= budget_ && drains_.Oldest() >= 0) {
                EndDrain(drains_.Oldest(), true);
                continue;
            }
        }
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            PauseAccepting();
        return false;
    }
    return true;
}

void ServerSockets::Answer(int fd, qint64 nowMs)
{
    char reply[Reply::kCapacity];
    const int length = reply_.Write(reply);
    const ssize_t sent = plain::Send(fd, reply, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Gone before its reply, there is nothing to wait for. Otherwise send
    // our FIN now and keep reading until the client's: closing with unread
    // client bytes would send a reset that can destroy the reply.
    if ((sent < 0 && IsPeerGone(errno)) || ::shutdown(fd, SHUT_WR) != 0 ||
        !thread_.Watch(fd, EPOLLIN | EPOLLRDHUP)) {
        plain::Close(fd);
        return;
    }
    drains_.Add(UniqueFd(fd), nowMs);
    // The timer runs while anything drains; it is not stopped the moment
    // the count falls to zero, as one connection at a time would then
    // start and stop it for each.
    if (!lingerArmed_) {
        ArmTimer(lingerFd_.Get(), kLingerTickMs, kLingerTickMs);
        lingerArmed_ = true;
    }
}

void ServerSockets::DrainReadable(int fd)
{
    if (!drains_.Contains(fd))
        return;
    qint64 taken = 0;
    while (taken < kDrainBudget) {
        const ssize_t n = plain::Recv(fd, g_scratch, sizeof g_scratch, MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;          // more may come; level-triggered epoll calls again
        EndDrain(fd, false); // the client closed (0) or the connection failed
        return;
    }
}

void ServerSockets::EndDrain(int fd, bool reset)
{
    UniqueFd ended = drains_.Take(fd);
    if (!ended)
        return;
    if (reset)
        ResetOnClose(fd);
    plain::Close(ended.Release()); // also leaves the epoll set
}

void ServerSockets::ExpireDrains()
{
    const qint64 now = monotonic_.Ms();
    for (int fd; (fd = drains_.OldestExpired(now, limits_.lingerMs)) >= 0;)
        EndDrain(fd, true);
    if (drains_.Count() == 0 && lingerArmed_) {
        ArmTimer(lingerFd_.Get(), 0, 0);
        lingerArmed_ = false;
    }
}

} // namespace bw

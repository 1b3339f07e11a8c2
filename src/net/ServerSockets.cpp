#include "net/ServerSockets.h"
#include "net/PortOpener.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace bw {
namespace {

// Connections taken per wake-up before the queued replies go out; also the
// most slots a burst can occupy at once. Bounded so the thread returns to
// the window's events now and then.
constexpr int kAcceptBatch = 128;
// Events taken from the epoll descriptor per call, and calls per wake-up.
constexpr int kEventBatch = 256;
constexpr int kRoundsPerWake = 8;
// What a draining connection may read in one go before others get a turn.
constexpr qint64 kDrainBudget = 64 * 1024;
// Pause before retrying accepts when the process is out of descriptors.
constexpr int kAcceptPauseMs = 100;
// How often connections that drain too long are looked for.
constexpr long kLingerTickMs = 250;

qint64 MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

char g_scratch[16 * 1024]; // what clients send is read here and dropped

bool IsPeerGone(int err)
{
    return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT;
}

// A busy server needs more descriptors than the usual soft limit of 1024.
void RaiseDescriptorLimit()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

} // namespace

// Watches the epoll descriptor. Its activation is taken straight from the
// event, without the signal: this runs once per wake-up of a busy server.
class ServerSockets::Notifier final : public QSocketNotifier {
public:
    Notifier(int fd, ServerSockets &owner)
        : QSocketNotifier(fd, QSocketNotifier::Read, &owner), owner_(owner) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::SockAct)
            return QSocketNotifier::event(e);
        owner_.OnReady();
        return true;
    }

private:
    ServerSockets &owner_;
};

ServerSockets::ServerSockets(ServerSocketEvents &events, QObject *parent)
    : QObject(parent), events_(events)
{
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ >= 0) {
        lingerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = lingerFd_;
        if (lingerFd_ >= 0 && epoll_ctl(epollFd_, EPOLL_CTL_ADD, lingerFd_, &ev) != 0) {
            ::close(lingerFd_);
            lingerFd_ = -1;
        }
        notifier_ = new Notifier(epollFd_, *this);
    }
    acceptPause_ = new QTimer(this);
    acceptPause_->setSingleShot(true);
    connect(acceptPause_, &QTimer::timeout, this, [this] {
        if (listenFd_ >= 0) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd_;
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
        }
    });
}

ServerSockets::~ServerSockets()
{
    CloseListener();
    for (Conn &c : conns_) {
        if (c.fd >= 0)
            ::close(c.fd);
    }
    for (int fd = drainHead_; fd >= 0;) {
        const int next = drains_[size_t(fd)].next;
        ::close(fd);
        fd = next;
    }
    delete notifier_;
    if (lingerFd_ >= 0)
        ::close(lingerFd_);
    if (epollFd_ >= 0)
        ::close(epollFd_);
}

void ServerSockets::ArmLingerTimer(bool on)
{
    if (lingerFd_ < 0 || on == lingerArmed_)
        return;
    itimerspec spec{};
    if (on) {
        spec.it_interval.tv_nsec = kLingerTickMs * 1000000;
        spec.it_value = spec.it_interval;
    }
    timerfd_settime(lingerFd_, 0, &spec, nullptr);
    lingerArmed_ = on;
}

int ServerSockets::Listen()
{
    if (listenFd_ >= 0)
        return 0;
    if (epollFd_ < 0 || lingerFd_ < 0)
        return EMFILE; // without them connections could not be served or ended
    RaiseDescriptorLimit();

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return errno;
    const int on = 1;
    // Lets a restart bind while earlier replies sit in TIME_WAIT; a port
    // another program listens on still refuses the bind.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port_);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        if (!((err == EACCES || err == EPERM) && opener_))
            return err;
        fd = opener_->OpenListener(port_, backlog_);
        if (fd < 0)
            return -fd;
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A large backlog so that hundreds of clients connecting at once all
    // wait in the kernel instead of being turned away.
    if (::listen(fd, backlog_) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    listenFd_ = fd;
    return 0;
}

void ServerSockets::CloseListener()
{
    if (listenFd_ < 0)
        return;
    acceptPause_->stop();
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
    ::close(listenFd_);
    listenFd_ = -1;
}

quint16 ServerSockets::LocalPort() const
{
    if (listenFd_ >= 0) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0
            && addr.sin_family == AF_INET)
            return ntohs(addr.sin_port);
    }
    return port_;
}

ServerSockets::Conn *ServerSockets::Slot(int slot)
{
    return slot >= 1 && size_t(slot) < conns_.size() ? &conns_[size_t(slot)] : nullptr;
}

const ServerSockets::Conn *ServerSockets::Slot(int slot) const
{
    return slot >= 1 && size_t(slot) < conns_.size() ? &conns_[size_t(slot)] : nullptr;
}

void ServerSockets::CreateSocket(int slot)
{
    if (slot < 1)
        return;
    if (size_t(slot) >= conns_.size())
        conns_.resize(size_t(slot) + 1);
    conns_[size_t(slot)].exists = true;
}

void ServerSockets::DestroySocket(int slot)
{
    if (Conn *c = Slot(slot)) {
        Disconnect(slot);
        c->exists = false;
    }
}

bool ServerSockets::HasSocket(int slot) const
{
    const Conn *c = Slot(slot);
    return c && c->exists;
}

bool ServerSockets::IsConnected(int slot) const
{
    const Conn *c = Slot(slot);
    return c && c->fd >= 0;
}

bool ServerSockets::Accept(int slot, int handle)
{
    Conn *c = Slot(slot);
    if (!c || !c->exists || c->fd >= 0 || handle < 0) {
        Refuse(handle);
        return false;
    }
    c->fd = handle;
    c->peerGone = false;
    ++c->generation;
    pending_.push_back({Pending::Send, slot, c->generation});
    if (!delivering_ && !inBatch_)
        QTimer::singleShot(0, this, &ServerSockets::DeliverPending);
    return true;
}

void ServerSockets::Refuse(int handle)
{
    if (handle < 0)
        return;
    // Abortive: the client learns at once that no reply comes, and the
    // server keeps no state for it.
    const linger abortive{1, 0};
    setsockopt(handle, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(handle);
}

qint64 ServerSockets::Read(int slot, char *data, qint64 length)
{
    const Conn *c = Slot(slot);
    if (!c || c->fd < 0 || length <= 0)
        return -1;
    const ssize_t n = ::recv(c->fd, data, size_t(length), MSG_DONTWAIT);
    return n;
}

qint64 ServerSockets::Write(int slot, const char *data, qint64 length)
{
    Conn *c = Slot(slot);
    if (!c || c->fd < 0 || c->peerGone)
        return -1;
    const ssize_t n = ::send(c->fd, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && IsPeerGone(errno)) {
        c->peerGone = true;
        pending_.push_back({Pending::Closed, slot, c->generation});
        if (!delivering_ && !inBatch_)
            QTimer::singleShot(0, this, &ServerSockets::DeliverPending);
    }
    return n;
}

bool ServerSockets::PeerGone(int slot) const
{
    const Conn *c = Slot(slot);
    return c && c->fd >= 0 && c->peerGone;
}

void ServerSockets::Disconnect(int slot)
{
    Conn *c = Slot(slot);
    if (!c || c->fd < 0)
        return;
    const int fd = c->fd;
    c->fd = -1;
    if (c->peerGone) {
        ::close(fd);
        return;
    }
    // Send our FIN now, keep reading until the client's: closing with
    // unread client bytes would send a reset that can destroy the reply.
    ::shutdown(fd, SHUT_WR);
    StartDrain(fd);
}

void ServerSockets::DeliverPending()
{
    if (delivering_)
        return;
    delivering_ = true;
    // Handlers may queue more (a write that finds the client gone).
    for (size_t i = 0; i < pending_.size(); ++i) {
        const Pending p = pending_[i];
        const Conn *c = Slot(p.slot);
        // A notification for a connection that has since ended, or whose
        // slot now holds another connection, is dropped.
        if (!c || c->fd < 0 || c->generation != p.generation)
            continue;
        if (p.kind == Pending::Send)
            events_.ReadyToSend(p.slot);
        else
            events_.PeerClosed(p.slot);
    }
    pending_.clear();
    delivering_ = false;
}

void ServerSockets::OnReady()
{
    epoll_event events[kEventBatch];
    for (int round = 0; round < kRoundsPerWake; ++round) {
        const int n = epoll_wait(epollFd_, events, kEventBatch, 0);
        if (n <= 0)
            break;
        bool listenerReady = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd_) {
                listenerReady = true;
            } else if (fd == lingerFd_) {
                std::uint64_t ticks = 0;
                if (::read(lingerFd_, &ticks, sizeof ticks) == sizeof ticks)
                    ExpireDrains();
            } else {
                DrainReadable(fd);
            }
        }
        // Accept after the drains: a descriptor closed above may come back
        // from accept, and no event of this round refers to it any more.
        const bool moreWaiting = listenerReady && AcceptBatch();
        // Another look costs a system call; take it only when this one was
        // cut short by a batch limit.
        if (n < kEventBatch && !moreWaiting)
            break;
    }
}

bool ServerSockets::AcceptBatch()
{
    inBatch_ = true;
    bool full = true;
    for (int i = 0; i < kAcceptBatch && listenFd_ >= 0; ++i) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            events_.IncomingConnection(fd);
            continue;
        }
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO || err == ENETDOWN
            || err == ENOPROTOOPT || err == EHOSTDOWN || err == EHOSTUNREACH
            || err == ENONET || err == EOPNOTSUPP || err == ENETUNREACH)
            continue; // that client is gone; the next may be fine
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // Out of descriptors or memory: stop watching the listener for
            // a moment instead of spinning on it; clients wait in the backlog.
            epoll_event ev{};
            ev.data.fd = listenFd_;
            epoll_ctl(epollFd_, EPOLL_CTL_MOD, listenFd_, &ev);
            acceptPause_->start(kAcceptPauseMs);
        }
        full = false; // EAGAIN: nothing more waiting
        break;
    }
    inBatch_ = false;
    DeliverPending();
    return full;
}

void ServerSockets::StartDrain(int fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        return;
    }
    if (size_t(fd) >= drains_.size())
        drains_.resize(size_t(fd) + 1 + drains_.size() / 2);
    Drain &d = drains_[size_t(fd)];
    d.since = MonotonicMs();
    d.active = true;
    d.next = -1;
    d.prev = drainTail_;
    if (drainTail_ >= 0)
        drains_[size_t(drainTail_)].next = fd;
    else
        drainHead_ = fd;
    drainTail_ = fd;
    // The timer runs while anything drains; it is not stopped the moment
    // the count falls to zero, as one connection at a time would then
    // start and stop it for each.
    if (++draining_ == 1)
        ArmLingerTimer(true);
}

void ServerSockets::DrainReadable(int fd)
{
    if (fd < 0 || size_t(fd) >= drains_.size() || !drains_[size_t(fd)].active)
        return;
    qint64 taken = 0;
    while (taken < kDrainBudget) {
        const ssize_t n = ::recv(fd, g_scratch, sizeof g_scratch, MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return; // more may come; level-triggered epoll calls again
        EndDrain(fd, false); // the client closed (0) or the connection failed
        return;
    }
}

void ServerSockets::EndDrain(int fd, bool reset)
{
    Drain &d = drains_[size_t(fd)];
    if (!d.active)
        return;
    d.active = false;
    if (d.prev >= 0)
        drains_[size_t(d.prev)].next = d.next;
    else
        drainHead_ = d.next;
    if (d.next >= 0)
        drains_[size_t(d.next)].prev = d.prev;
    else
        drainTail_ = d.prev;
    if (reset) {
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(fd); // also leaves the epoll set
    --draining_;
}

void ServerSockets::ExpireDrains()
{
    const qint64 now = MonotonicMs();
    // The list is in the order drains began: stop at the first still in time.
    while (drainHead_ >= 0 && drains_[size_t(drainHead_)].since + lingerMs_ <= now)
        EndDrain(drainHead_, true);
    if (draining_ == 0)
        ArmLingerTimer(false);
}

} // namespace bw

#include "net/ServerSockets.h"
#include "net/AnyAddress.h"
#include "net/DescriptorBudget.h"
#include "net/DirectSocketNotifier.h"

#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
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

char g_scratch[16 * 1024]; // what clients send is read here and dropped

bool IsPeerGone(int err)
{
    return err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT;
}

} // namespace

ServerSockets::ServerSockets(ServerSocketEvents &events, ServerLimits limits, MonotonicClock monotonic,
                             QObject *parent)
    : QObject(parent), events_(events), limits_(limits),
      monotonic_(monotonic.IsSet() ? std::move(monotonic) : MonotonicClock::Coarse()),
      opener_([this](FdOrError answer) { OnOpened(std::move(answer)); })
{
    epollFd_.Reset(epoll_create1(EPOLL_CLOEXEC));
    if (!epollFd_) {
        setupError_ = SysError::Last(SysOrigin::Poll);
    } else {
        UniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = timer.Get();
        if (!timer)
            setupError_ = SysError::Last(SysOrigin::Timer);
        else if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, timer.Get(), &ev) != 0)
            setupError_ = SysError::Last(SysOrigin::Poll);
        else
            lingerFd_ = std::move(timer);
        notifier_ = new Notifier(epollFd_.Get(), *this, &ServerSockets::OnReady);
    }
    acceptPause_ = new QTimer(this);
    acceptPause_->setSingleShot(true);
    connect(acceptPause_, &QTimer::timeout, this, [this] {
        if (listenFd_) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = listenFd_.Get();
            epoll_ctl(epollFd_.Get(), EPOLL_CTL_MOD, listenFd_.Get(), &ev);
        }
    });
}

ServerSockets::~ServerSockets()
{
    // The notifier goes before the descriptor it watches; the connections'
    // descriptors close with their owners.
    delete notifier_;
    notifier_ = nullptr;
}

void ServerSockets::ArmLingerTimer(bool on)
{
    if (!lingerFd_ || on == lingerArmed_)
        return;
    itimerspec spec{};
    if (on) {
        spec.it_interval.tv_nsec = kLingerTickMs * 1000000;
        spec.it_value = spec.it_interval;
    }
    timerfd_settime(lingerFd_.Get(), 0, &spec, nullptr);
    lingerArmed_ = on;
}

qint64 ServerSockets::NowMs() const
{
    return monotonic_.Ms();
}

void ServerSockets::UpdateBudget()
{
    budget_ = bw::DescriptorBudget(limits_.descriptors > 0 ? limits_.descriptors : RaiseDescriptorLimit(),
                                   OpenDescriptorCount(), held_);
}

SysError ServerSockets::Listen()
{
    if (listenFd_)
        return {};
    if (setupError_)
        return setupError_; // without them connections could not be served or ended
    RaiseDescriptorLimit();
    std::optional<FdOrError> opened = opener_.Open(port_, backlog_);
    if (!opened)
        return {}; // the port opener was asked: ListenerOpened follows
    if (!opened->HasFd())
        return opened->Error();
    return ServeListener(opened->TakeFd());
}

SysError ServerSockets::ServeListener(UniqueFd fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd.Get();
    if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, fd.Get(), &ev) != 0)
        return SysError::Last(SysOrigin::Poll);
    listenFd_ = std::move(fd);
    UpdateBudget();
    return {};
}

void ServerSockets::OnOpened(FdOrError answer)
{
    SysError error = answer.Error();
    if (answer.HasFd())
        error = setupError_ ? setupError_ : ServeListener(answer.TakeFd());
    events_.ListenerOpened(error);
}

void ServerSockets::CloseListener()
{
    opener_.Cancel();
    if (!listenFd_)
        return;
    acceptPause_->stop();
    epoll_ctl(epollFd_.Get(), EPOLL_CTL_DEL, listenFd_.Get(), nullptr);
    listenFd_.Reset();
}

quint16 ServerSockets::LocalPort() const
{
    return listenFd_ ? LocalPortOf(listenFd_.Get()) : port_;
}

ServerSockets::Conn *ServerSockets::Slot(int slot)
{
    return slot >= 1 && size_t(slot) < conns_.size() ? &conns_[size_t(slot)] : nullptr;
}

const ServerSockets::Conn *ServerSockets::Slot(int slot) const
{
    return slot >= 1 && size_t(slot) < conns_.size() ? &conns_[size_t(slot)] : nullptr;
}

int ServerSockets::FreeSlot() const
{
    const int count = SlotCount();
    for (int s = 1; s <= count; ++s) {
        if (!IsConnected(s))
            return s;
    }
    return count < std::clamp(limits_.slotLimit, 1, ServerLimits::MaxSlots) ? count + 1 : 0;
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
    return c && c->fd.IsValid();
}

void ServerSockets::Close(UniqueFd &fd)
{
    if (!fd)
        return;
    fd.Reset();
    --held_;
}

bool ServerSockets::Accept(int slot, int handle)
{
    // The handle under decision is owned here already; another is taken over.
    UniqueFd taken = handle >= 0 && handle == incoming_.Get() ? std::move(incoming_) : UniqueFd(handle);
    Conn *c = Slot(slot);
    if (!c || !c->exists || c->fd || !taken) {
        Refuse(taken.Release());
        return false;
    }
    c->fd = std::move(taken);
    ++held_;
    c->peerGone = false;
    ++c->generation;
    pending_.push_back({Pending::Send, slot, c->generation});
    if (!delivering_ && !inBatch_)
        QTimer::singleShot(0, this, &ServerSockets::DeliverPending);
    return true;
}

void ServerSockets::Refuse(int handle)
{
    UniqueFd fd = handle >= 0 && handle == incoming_.Get() ? std::move(incoming_) : UniqueFd(handle);
    if (!fd)
        return;
    // Abortive: the client learns at once that no reply comes, and the
    // server keeps no state for it.
    const linger abortive{1, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

qint64 ServerSockets::Read(int slot, char *data, qint64 length)
{
    const Conn *c = Slot(slot);
    if (!c || !c->fd || length <= 0)
        return -1;
    const ssize_t n = ::recv(c->fd.Get(), data, size_t(length), MSG_DONTWAIT);
    return n;
}

qint64 ServerSockets::Write(int slot, const char *data, qint64 length)
{
    Conn *c = Slot(slot);
    if (!c || !c->fd || c->peerGone)
        return -1;
    const ssize_t n = ::send(c->fd.Get(), data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    return c && c->fd && c->peerGone;
}

void ServerSockets::Disconnect(int slot)
{
    Conn *c = Slot(slot);
    if (!c || !c->fd)
        return;
    if (c->peerGone) {
        Close(c->fd);
        return;
    }
    // Send our FIN now, keep reading until the client's: closing with
    // unread client bytes would send a reset that can destroy the reply.
    ::shutdown(c->fd.Get(), SHUT_WR);
    StartDrain(std::move(c->fd)); // still held, now by the drain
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
        if (!c || !c->fd || c->generation != p.generation)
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
        const int n = epoll_wait(epollFd_.Get(), events, kEventBatch, 0);
        if (n <= 0)
            break;
        bool listenerReady = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd_.Get()) {
                listenerReady = true;
            } else if (fd == lingerFd_.Get()) {
                std::uint64_t ticks = 0;
                if (::read(lingerFd_.Get(), &ticks, sizeof ticks) == sizeof ticks)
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

void ServerSockets::PauseAccepting()
{
    // Stop watching the listener for a moment instead of spinning on it;
    // clients wait in the backlog.
    epoll_event ev{};
    ev.data.fd = listenFd_.Get();
    epoll_ctl(epollFd_.Get(), EPOLL_CTL_MOD, listenFd_.Get(), &ev);
    acceptPause_->start(kAcceptPauseMs);
}

bool ServerSockets::AcceptBatch()
{
    inBatch_ = true;
    bool full = true;
    for (int i = 0; i < kAcceptBatch && listenFd_; ++i) {
        if (held_ >= budget_ && drains_.Oldest() < 0) {
            PauseAccepting(); // every descriptor is on a connection not yet answered
            full = false;
            break;
        }
        incoming_.Reset(::accept4(listenFd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (incoming_) {
            // A new client is worth more than one that has had its line and
            // still not closed: the longest waiting go first. (The new one
            // borrows from the reserve until then.)
            while (held_ >= budget_ && drains_.Oldest() >= 0)
                EndDrain(drains_.Oldest(), true);
            events_.IncomingConnection(incoming_.Get());
            Refuse(incoming_.Get()); // when the handler took no decision
            continue;
        }
        const int err = errno;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO || err == ENETDOWN || err == ENOPROTOOPT ||
            err == EHOSTDOWN || err == EHOSTUNREACH || err == ENONET || err == EOPNOTSUPP ||
            err == ENETUNREACH)
            continue; // that client is gone; the next may be fine
        if (err == EMFILE || err == ENFILE) {
            // The rest of the program holds more than it did: count again,
            // and go on while drains can make room.
            UpdateBudget();
            if (held_ >= budget_ && drains_.Oldest() >= 0)
                continue;
        }
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM)
            PauseAccepting();
        full = false; // EAGAIN: nothing more waiting
        break;
    }
    inBatch_ = false;
    DeliverPending();
    return full;
}

void ServerSockets::StartDrain(UniqueFd fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd.Get();
    if (epoll_ctl(epollFd_.Get(), EPOLL_CTL_ADD, fd.Get(), &ev) != 0) {
        Close(fd);
        return;
    }
    drains_.Add(std::move(fd), NowMs());
    // The timer runs while anything drains; it is not stopped the moment
    // the count falls to zero, as one connection at a time would then
    // start and stop it for each.
    if (drains_.Count() == 1)
        ArmLingerTimer(true);
}

void ServerSockets::DrainReadable(int fd)
{
    if (!drains_.Contains(fd))
        return;
    qint64 taken = 0;
    while (taken < kDrainBudget) {
        const ssize_t n = ::recv(fd, g_scratch, sizeof g_scratch, MSG_DONTWAIT);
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
    if (reset) {
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    Close(ended); // also leaves the epoll set
}

void ServerSockets::ExpireDrains()
{
    const qint64 now = NowMs();
    for (int fd; (fd = drains_.OldestExpired(now, limits_.lingerMs)) >= 0;)
        EndDrain(fd, true);
    if (drains_.Count() == 0)
        ArmLingerTimer(false);
}

} // namespace bw

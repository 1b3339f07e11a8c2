#include "ClientSocket.h"

#include "core/KernelTime.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace bw {

namespace {

// A daytime reply is one short line; a peer that sends more than this is
// not read further until the reader takes some.
constexpr qsizetype kMostBuffered = 64 * 1024;

// The kernel's own wall clock, read with the system call itself: the same
// clock its receive stamps are taken on, whatever stands in for the
// library's clock functions in this process.
qint64 KernelRealtimeUsec()
{
    timespec ts{};
    if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts) != 0)
        return 0;
    return UsecOf(ts);
}

// The kernel stamps what it receives only while some socket asks for it,
// and turns that on a moment after the first asks (from a work queue): a
// reply that comes sooner has no stamp. One socket that asks, kept for the
// life of the process, keeps it on from the first client on.
void KeepStampsOn()
{
    static const UniqueFd keeper = [] {
        UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        if (fd)
            setsockopt(fd.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        return fd;
    }();
}

} // namespace

ClientSocket::ClientSocket(QObject *parent) : QObject(parent)
{
    KeepStampsOn();
}

ClientSocket::~ClientSocket()
{
    events_ = {};
    Abort();
}

void ClientSocket::Later(void (ClientSocket::*step)())
{
    const std::uint64_t attempt = attempt_;
    QTimer::singleShot(0, this, [this, attempt, step] {
        if (attempt == attempt_)
            (this->*step)();
    });
}

void ClientSocket::ConnectTo(const QHostAddress &address, quint16 port)
{
    Abort(); // stale state of an earlier contact must not leak into this one
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    if (ipv4) {
        auto &a = reinterpret_cast<sockaddr_in &>(storage);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(v4);
        length = sizeof a;
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a.sin6_addr, &bytes, sizeof a.sin6_addr);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            a.sin6_scope_id = numeric ? index : ::if_nametoindex(scope.toLatin1().constData());
        }
        length = sizeof a;
    }
    connecting_ = true;
    if (length == 0) {
        Later(&ClientSocket::Failed);
        return;
    }
    fd_.Reset(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd_) {
        Later(&ClientSocket::Failed);
        return;
    }
    // Where the kernel stamps what it receives, the first bytes' stamp
    // comes with them; without, the reader's own reading stands.
    const int on = 1;
    setsockopt(fd_.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    if (::connect(fd_.Get(), reinterpret_cast<sockaddr *>(&storage), length) == 0) {
        Later(&ClientSocket::Connected);
        return;
    }
    if (errno != EINPROGRESS) {
        Later(&ClientSocket::Failed);
        return;
    }
    writer_ = new QSocketNotifier(fd_.Get(), QSocketNotifier::Write, this);
    connect(writer_, &QSocketNotifier::activated, this, &ClientSocket::OnWritable);
}

void ClientSocket::OnWritable()
{
    writer_->setEnabled(false);
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0)
        Connected();
    else
        Failed();
}

void ClientSocket::Connected()
{
    if (!connecting_)
        return;
    connecting_ = false;
    delete writer_;
    writer_ = nullptr;
    reader_ = new QSocketNotifier(fd_.Get(), QSocketNotifier::Read, this);
    connect(reader_, &QSocketNotifier::activated, this, &ClientSocket::OnReadable);
    Report(events_.connected);
}

void ClientSocket::Failed()
{
    if (!connecting_)
        return;
    const Events events = events_;
    Abort();
    Report(events.failed);
}

void ClientSocket::Closed()
{
    delete reader_;
    reader_ = nullptr;
    Report(events_.peerClosed);
}

void ClientSocket::OnReadable()
{
    bool more = false;
    bool ended = false;
    while (received_.size() < kMostBuffered) {
        char data[4096];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
        iovec iov{data, sizeof data};
        msghdr h{};
        h.msg_iov = &iov;
        h.msg_iovlen = 1;
        h.msg_control = control;
        h.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_.Get(), &h, MSG_DONTWAIT);
        if (n > 0) {
            if (received_.isEmpty() && !firstStampUsec_) {
                for (cmsghdr *c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
                        c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
                        timespec ts;
                        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                        firstStampUsec_ = UsecOf(ts);
                    }
                }
            }
            received_.append(data, qsizetype(n));
            more = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ended = true; // the peer closed (0), or the connection failed
        break;
    }
    if (reader_ && received_.size() >= kMostBuffered)
        reader_->setEnabled(false); // until the reader takes some
    // The reports may end the connection (or start another): nothing of
    // this one is touched after them.
    const std::uint64_t attempt = attempt_;
    if (more)
        Report(events_.dataArrived);
    if (ended && attempt == attempt_ && fd_)
        Closed();
}

QByteArray ClientSocket::Peek(qint64 maxBytes) const
{
    return received_.left(qsizetype(std::max<qint64>(0, maxBytes)));
}

QByteArray ClientSocket::Read(qint64 maxBytes)
{
    const qsizetype n = qsizetype(std::clamp<qint64>(maxBytes, 0, received_.size()));
    const QByteArray taken = received_.left(n);
    received_.remove(0, n);
    if (reader_ && !reader_->isEnabled() && received_.size() < kMostBuffered)
        reader_->setEnabled(true);
    return taken;
}

void ClientSocket::Abort()
{
    // Nothing more is wanted from this peer: drop what is queued, close at once.
    ++attempt_;
    connecting_ = false;
    delete reader_;
    reader_ = nullptr;
    delete writer_;
    writer_ = nullptr;
    fd_.Reset();
    received_.clear();
    firstStampUsec_.reset();
}

std::optional<qint64> ClientSocket::ArrivalAgeUsec() const
{
    if (!firstStampUsec_)
        return std::nullopt;
    return KernelRealtimeUsec() - *firstStampUsec_;
}

} // namespace bw

#include "moc_ClientSocket.cpp"

#include "net/DatagramServer.h"
#include "net/AnyAddress.h"
#include "core/DaytimeText.h"
#include "net/DatagramOpener.h"
#include "net/PlainCalls.h"

#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>

namespace bw {

namespace {

// Datagrams taken per recvmmsg, and calls per wake-up before the thread
// looks at its other descriptors (a Stop waiting) again.
constexpr int kBatch = 64;
constexpr int kRoundsPerWake = 16;
// A dual-stack socket gets both entries for an IPv4 datagram; room for one
// only would cut the second off (MSG_CTRUNC).
constexpr std::size_t kControl = CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(in_pktinfo));
constexpr std::size_t kReplyControl = CMSG_SPACE(sizeof(in6_pktinfo)) > CMSG_SPACE(sizeof(in_pktinfo))
    ? CMSG_SPACE(sizeof(in6_pktinfo))
    : CMSG_SPACE(sizeof(in_pktinfo));

// Which local address each datagram came to, so the reply leaves from it: on
// a host with several addresses the route back may prefer another, and a
// client whose socket is connected drops a reply from an address it did not
// ask. Both options, as a dual-stack socket gets IPv4 datagrams too.
void AskForDestination(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
}

// An IPv4 source a reply may go to: not 0.0.0.0, multicast or broadcast.
bool UsableIPv4(std::uint32_t hostOrder)
{
    return hostOrder != 0 && (hostOrder >> 28) != 0xe && hostOrder != 0xffffffffu;
}

// Where a datagram was sent, from its control entries.
struct Destination {
    bool haveV4 = false;
    in_pktinfo v4{};
    bool haveV6 = false;
    in6_pktinfo v6{};

    explicit Destination(const msghdr &h)
    {
        for (cmsghdr *c = CMSG_FIRSTHDR(const_cast<msghdr *>(&h)); c;
             c = CMSG_NXTHDR(const_cast<msghdr *>(&h), c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
                c->cmsg_len >= CMSG_LEN(sizeof v4)) {
                std::memcpy(&v4, CMSG_DATA(c), sizeof v4);
                haveV4 = true;
            } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
                       c->cmsg_len >= CMSG_LEN(sizeof v6)) {
                std::memcpy(&v6, CMSG_DATA(c), sizeof v6);
                haveV6 = true;
            }
        }
    }

    // Sent to this host alone. A broadcast or multicast request is answered
    // by no one, or every host on the link would answer one sender at once.
    // For an IPv4 datagram the kernel names the local address it came to:
    // the destination itself for a unicast one, an address of the interface
    // for a broadcast (which a directed broadcast, 10.1.255.255, can be told
    // by alone).
    bool Unicast() const
    {
        if (!haveV4 && !haveV6)
            return false; // cannot be told: no answer rather than a wrong one
        if (haveV4 &&
            (!UsableIPv4(ntohl(v4.ipi_addr.s_addr)) || v4.ipi_addr.s_addr != v4.ipi_spec_dst.s_addr))
            return false;
        if (haveV6) {
            const in6_addr &a = v6.ipi6_addr;
            if (a.s6_addr[0] == 0xff)
                return false;
            if (IN6_IS_ADDR_V4MAPPED(&a)) {
                std::uint32_t mapped;
                std::memcpy(&mapped, a.s6_addr + 12, sizeof mapped);
                if (!UsableIPv4(ntohl(mapped)))
                    return false;
            }
        }
        return true;
    }

    // The reply's control entry: it leaves from the address the request came
    // to. Its length; 0 when there is none.
    std::size_t WriteReplyControl(unsigned char *buffer) const
    {
        cmsghdr *r = reinterpret_cast<cmsghdr *>(buffer);
        if (haveV6) {
            r->cmsg_level = IPPROTO_IPV6;
            r->cmsg_type = IPV6_PKTINFO;
            r->cmsg_len = CMSG_LEN(sizeof v6);
            std::memcpy(CMSG_DATA(r), &v6, sizeof v6);
            return CMSG_SPACE(sizeof v6);
        }
        if (haveV4) {
            in_pktinfo info{};
            info.ipi_spec_dst = v4.ipi_spec_dst;
            r->cmsg_level = IPPROTO_IP;
            r->cmsg_type = IP_PKTINFO;
            r->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(r), &info, sizeof info);
            return CMSG_SPACE(sizeof info);
        }
        return 0;
    }
};

} // namespace

// One batch's messages, made once: nothing is allocated per datagram.
struct DatagramServer::Batch {
    union Address {
        sockaddr any;
        sockaddr_in v4;
        sockaddr_in6 v6;
    };
    mmsghdr in[kBatch];
    Address from[kBatch];
    iovec inIov[kBatch];
    alignas(cmsghdr) unsigned char inControl[kBatch][kControl];
    char scratch[64]; // what was sent: read and dropped
    mmsghdr out[kBatch];
    alignas(cmsghdr) unsigned char outControl[kBatch][kReplyControl];
    iovec textIov;
    char text[mdlDate::DaytimeTextCapacity];
    mdlDate::DaytimeTextCache cache;

    Batch()
    {
        std::memset(in, 0, sizeof in);
        std::memset(out, 0, sizeof out);
        for (int i = 0; i < kBatch; ++i)
            inIov[i] = {scratch, sizeof scratch};
        textIov = {text, 0};
    }
    void Rearm()
    {
        for (int i = 0; i < kBatch; ++i) {
            msghdr &h = in[i].msg_hdr;
            h.msg_name = &from[i];
            h.msg_namelen = sizeof from[i];
            h.msg_iov = &inIov[i];
            h.msg_iovlen = 1;
            h.msg_control = inControl[i];
            h.msg_controllen = kControl;
            h.msg_flags = 0;
        }
    }
};

DatagramServer::DatagramServer(SystemClock &clock, MonotonicClock monotonic, QObject *parent)
    : QObject(parent), clock_(clock), monotonic_(std::move(monotonic)), limiter_(DatagramLimits{}, NowNs()),
      batch_(std::make_unique<Batch>()), thread_(*this)
{
    thread_.Start();
}

DatagramServer::~DatagramServer()
{
    thread_.Stop(); // before anything it serves goes
}

void DatagramServer::SetLimits(const DatagramLimits &limits)
{
    thread_.Run([&] { limiter_ = DatagramRateLimiter(limits, NowNs()); });
}

DatagramCounts DatagramServer::Counts()
{
    DatagramCounts counts;
    thread_.Run([&] { counts = counts_; });
    return counts;
}

QString DatagramServer::OpenerRefusal() const
{
    return opener_ ? QString::fromUtf8(opener_->RefusalName()) : QString();
}

quint16 DatagramServer::LocalPort() const
{
    return state_ == ListenerState::Listening ? servedPort_ : port_.value_or(0);
}

void DatagramServer::SetState(ListenerState state)
{
    if (state == state_)
        return;
    state_ = state;
    emit StateChanged(state);
}

void DatagramServer::Fail(SysError error)
{
    error_ = error;
    state_ = ListenerState::NotListening;
    emit StateChanged(state_);
}

bool DatagramServer::Start()
{
    if (!port_ || state_ != ListenerState::NotListening || error_)
        return state_ == ListenerState::Listening;
    FdOrError result = BindAnyAddress(*port_, SOCK_DGRAM);
    const SysError bound = result.HasFd() ? SysError{} : result.Error();
    if (!bound) {
        Serve(result.TakeFd());
        return state_ == ListenerState::Listening;
    }
    if ((bound.code == EACCES || bound.code == EPERM) && opener_) {
        const std::uint64_t request = ++request_;
        SetState(ListenerState::Opening);
        QPointer<DatagramServer> self(this);
        opener_->OpenDatagram(*port_, [self, request](FdOrError opened) {
            if (self)
                self->OnOpened(request, std::move(opened));
            // else: nobody to hand it to; a descriptor closes with `opened`
        });
        return state_ == ListenerState::Listening;
    }
    Fail(bound);
    return false;
}

void DatagramServer::OnOpened(std::uint64_t request, FdOrError opened)
{
    if (request != request_ || state_ != ListenerState::Opening)
        return; // stopped meanwhile: the socket closes here
    if (!opened.HasFd()) {
        Fail(opened.Error());
        return;
    }
    Serve(opened.TakeFd());
}

void DatagramServer::Serve(UniqueFd fd)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd.Get(), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) {
        Fail({EPROTOTYPE, SysOrigin::PortOpener});
        return;
    }
    // A socket from elsewhere may block; this one must not.
    fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
    AskForDestination(fd.Get());
    const quint16 port = LocalPortOf(fd.Get());
    SysError watched;
    thread_.Run([&] {
        if (fd_)
            thread_.Unwatch(fd_.Get());
        fd_ = std::move(fd);
        if (!thread_.Watch(fd_.Get(), EPOLLIN)) {
            watched = SysError::Last(SysOrigin::Poll);
            fd_.Reset();
        }
    });
    if (watched) {
        Fail(watched);
        return;
    }
    servedPort_ = port;
    error_ = {};
    SetState(ListenerState::Listening);
}

void DatagramServer::Stop()
{
    ++request_; // an answer still to come is no longer wanted
    thread_.Run([this] {
        if (fd_)
            thread_.Unwatch(fd_.Get());
        fd_.Reset();
    });
    error_ = {};
    SetState(ListenerState::NotListening);
}

void DatagramServer::Serve(const epoll_event *, int)
{
    Batch &b = *batch_;
    for (int round = 0; round < kRoundsPerWake && fd_; ++round) {
        b.Rearm();
        const int received = plain::RecvBatch(fd_.Get(), b.in, kBatch, MSG_DONTWAIT);
        if (received <= 0)
            break; // drained (EAGAIN), or an error the next datagram may not have
        const int replies = Answer(received);
        int sent = 0;
        while (sent < replies) {
            const int n = plain::SendBatch(fd_.Get(), b.out + sent, unsigned(replies - sent), MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                counts_.answered += std::uint64_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
                counts_.unsent += std::uint64_t(replies - sent);
                break; // the send queue is full: the rest is dropped, not waited for
            } else {
                ++counts_.unsent; // this destination failed; the others still go
                ++sent;
            }
        }
        if (received < kBatch)
            break;
    }
}

int DatagramServer::Answer(int received)
{
    Batch &b = *batch_;
    const std::int64_t now = std::int64_t(NowNs());
    b.textIov.iov_len = size_t(b.cache.Bytes(clock_, b.text));
    int count = 0;
    for (int i = 0; i < received; ++i) {
        const msghdr &h = b.in[i].msg_hdr;
        const Batch::Address &from = b.from[i];
        DatagramSource source;
        quint16 port = 0;
        bool usable = false;
        if (from.any.sa_family == AF_INET6 && h.msg_namelen >= sizeof(sockaddr_in6)) {
            const unsigned char *a = from.v6.sin6_addr.s6_addr;
            port = ntohs(from.v6.sin6_port);
            source = DatagramSource::FromIPv6(a);
            usable = source.low != 0 ? UsableIPv4(std::uint32_t(source.low))
                                     : a[0] != 0xff && !IN6_IS_ADDR_UNSPECIFIED(&from.v6.sin6_addr);
        } else if (from.any.sa_family == AF_INET && h.msg_namelen >= sizeof(sockaddr_in)) {
            const std::uint32_t addr = ntohl(from.v4.sin_addr.s_addr);
            port = ntohs(from.v4.sin_port);
            source = DatagramSource::FromIPv4(addr);
            usable = UsableIPv4(addr);
        }
        if (!usable || port < 1024) {
            ++counts_.refused;
            continue;
        }

        const Destination to(h);
        if ((h.msg_flags & MSG_CTRUNC) || !to.Unicast()) {
            ++counts_.refused;
            continue;
        }
        msghdr &o = b.out[count].msg_hdr;
        o.msg_controllen = to.WriteReplyControl(b.outControl[count]);
        o.msg_control = o.msg_controllen ? b.outControl[count] : nullptr;
        if (!limiter_.Allow(source, now)) {
            ++counts_.limited;
            continue;
        }
        o.msg_name = const_cast<Batch::Address *>(&from);
        o.msg_namelen = h.msg_namelen;
        o.msg_iov = &b.textIov;
        o.msg_iovlen = 1;
        o.msg_flags = 0;
        ++count;
    }
    return count;
}

} // namespace bw

#include "moc_DatagramServer.cpp"

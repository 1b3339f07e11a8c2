// Daytime over UDP, for the benchmark (see run_udp_bench.sh):
//   bw_udpbench program PORT [limited]
//       the program's DatagramServer on its event loop, with the program's
//       clock; the rate limits opened wide unless "limited" (then as shipped)
//   bw_udpbench reference PORT
//       the least a UDP daytime server can be: blocking recvmmsg, one fixed
//       text, sendmmsg, nothing else
//   bw_udpbench load HOST PORT SECONDS SOURCES
//       SOURCES sockets, each from its own address 127.0.0.(2+i), sending as
//       fast as they can and reading every reply; prints "replies=N secs=S
//       sent=M" for the time after a half-second warm-up
#include "net/DatagramServer.h"
#include "platform/EventLoop.h"
#include "platform/LinuxClock.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Datagrams handed to the kernel per system call, in both the reference server and the load.
constexpr int kBatch = 64;

// Monotonic, so a step of the wall clock cannot stretch or shorten a measurement.
double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Runs until the event loop ends. QCoreApplication keeps references to argc and argv, so these
// locals have to outlive it; being declared before it, they do.
int Program(quint16 port, bool limited)
{
    bw::PreferQtEventLoop(); // as the program does
    int argc = 1;
    char name[] = "bw_udpbench";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Any attempt to set the clock is answered with EPERM, so a benchmark run leaves the machine's
    // time alone.
    bw::LinuxClock clock([](const timespec &) { return EPERM; });
    bw::DatagramServer server(clock, bw::MonotonicClock::Machine());
    if (!limited) // every reply is measured, not the limits' drops
        server.SetLimits({1'000'000'000, 1'000'000'000, 1'000'000'000, 1'000'000'000, 4096});
    server.SetPort(port);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot serve UDP port %u\n", unsigned(port));
        return 1;
    }
    return app.exec();
}

// Receives up to kBatch requests, then answers each sender with the same text in one call. It
// returns only if the bind fails.
int Reference(quint16 port)
{
    const int fd = socket(AF_INET6, SOCK_DGRAM, 0), off = 0;
    // With V6ONLY off, the one socket takes IPv4 clients as well, whose addresses arrive in
    // IPv4-mapped form and can be replied to as they are.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        perror("bind");
        return 1;
    }
    static char text[] = "Tue Dec 15 16:15:13 2026";
    static char scratch[64];
    static sockaddr_in6 from[kBatch];
    static mmsghdr in[kBatch], out[kBatch];
    // All messages of a batch share these two buffers. Requests overwrite one another in scratch,
    // which does no harm because their contents are not read. The text's length leaves out the
    // closing NUL: 24 bytes.
    iovec inIov{scratch, sizeof scratch}, textIov{text, sizeof text - 1};
    for (;;) {
        // Set up afresh each round, because the kernel writes the actual address length and flags
        // back into the headers.
        for (int i = 0; i < kBatch; ++i) {
            in[i].msg_hdr = {};
            in[i].msg_hdr.msg_name = &from[i];
            in[i].msg_hdr.msg_namelen = sizeof from[i];
            in[i].msg_hdr.msg_iov = &inIov;
            in[i].msg_hdr.msg_iovlen = 1;
        }
        // Blocks for the first datagram, then takes whatever else is already waiting, so a lone
        // request is not held back until the batch fills.
        const int n = recvmmsg(fd, in, kBatch, MSG_WAITFORONE, nullptr);
        if (n <= 0)
            continue;
        for (int i = 0; i < n; ++i) {
            out[i].msg_hdr = {};
            out[i].msg_hdr.msg_name = &from[i];
            out[i].msg_hdr.msg_namelen = in[i].msg_hdr.msg_namelen;
            out[i].msg_hdr.msg_iov = &textIov;
            out[i].msg_hdr.msg_iovlen = 1;
        }
        sendmmsg(fd, out, unsigned(n), MSG_DONTWAIT);
    }
}

// One thread goes round the sockets, sending a batch on each and then emptying its receive queue.
// Sends and receives do not wait, so a full buffer or a silent server cannot stall the round.
int Load(const char *host, quint16 port, double seconds, int sources)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host, &to.sin_addr);
    std::vector<int> fds;
    for (int i = 0; i < sources; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // Ask for 4 MiB so that bursts of replies queue up rather than being dropped; the kernel
        // may grant less.
        int buf = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002u + std::uint32_t(i));
        if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            perror("socket");
            return 1;
        }
        fds.push_back(fd);
    }
    static char request[1] = {'?'}, scratch[kBatch][64];
    static mmsghdr out[kBatch], in[kBatch];
    // Outgoing messages share the one-byte request and carry no address, since the sockets are
    // connected. Each incoming message has a row of scratch to itself.
    static iovec reqIov{request, 1}, inIov[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        out[i].msg_hdr.msg_iov = &reqIov;
        out[i].msg_hdr.msg_iovlen = 1;
        inIov[i] = {scratch[i], sizeof scratch[i]};
    }
    // With SECONDS 5, counting starts at 0.5 s and the loop ends at 5.5 s.
    const double start = Now(), measureFrom = start + 0.5, end = measureFrom + seconds;
    long long replies = 0, sent = 0;
    bool measuring = false;
    for (double t = Now(); t < end; t = Now()) {
        if (!measuring && t >= measureFrom) {
            measuring = true;
            // Drop the warm-up's counts; both restart together so that replies and sent cover the
            // same stretch.
            replies = sent = 0;
        }
        for (int fd : fds) {
            const int s = sendmmsg(fd, out, kBatch, MSG_DONTWAIT);
            if (s > 0)
                sent += s;
            for (;;) {
                for (int i = 0; i < kBatch; ++i) {
                    in[i].msg_hdr = {};
                    in[i].msg_hdr.msg_iov = &inIov[i];
                    in[i].msg_hdr.msg_iovlen = 1;
                }
                // Goes on until nothing is waiting; replies left in the queue would fill the
                // buffer and be lost from the count.
                const int r = recvmmsg(fd, in, kBatch, MSG_DONTWAIT, nullptr);
                if (r <= 0)
                    break;
                replies += r;
            }
        }
    }
    std::printf("replies=%lld secs=%.3f sent=%lld\n", replies, seconds, sent);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Each mode checks its own argument count, so a known mode with too few arguments also ends at
    // the usage text.
    if (argc >= 3 && std::strcmp(argv[1], "program") == 0)
        return Program(quint16(std::atoi(argv[2])), argc >= 4 && std::strcmp(argv[3], "limited") == 0);
    if (argc >= 3 && std::strcmp(argv[1], "reference") == 0)
        return Reference(quint16(std::atoi(argv[2])));
    if (argc >= 6 && std::strcmp(argv[1], "load") == 0)
        return Load(argv[2], quint16(std::atoi(argv[3])), std::atof(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr,
                 "usage: %s program PORT [limited] | reference PORT | load HOST PORT SECONDS SOURCES\n",
                 argv[0]);
    return 2;
}

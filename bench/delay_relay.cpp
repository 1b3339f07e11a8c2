// A TCP relay that holds every byte, and each end's close, for a fixed time
// in each direction: a slow or lopsided path on loopback, where there is no
// netem queueing discipline to add delay.
//
//   bw_delay_relay LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT OUT_MS BACK_MS [JITTER_MS]
//
// OUT_MS: from the client to the target. The relay accepts at once (the
// kernel finishes the handshake) and connects to the target OUT_MS later, so
// a daytime server reads its clock OUT_MS after the client's connect().
// BACK_MS: from the target to the client. JITTER_MS: each connection draws
// its two delays anew, each evenly from JITTER_MS either side of its own
// (bytes of one connection keep their order). Single-threaded, epoll.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

long long NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

sockaddr_in Address(const char *host, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        std::fprintf(stderr, "bad address %s\n", host);
        std::exit(1);
    }
    return a;
}

// One relayed connection: client <-> target.
struct Pair {
    int client = -1;
    int target = -1;
    bool targetUp = false;
    std::string toTarget; // held until the target is connected
    bool clientClosed = false;
    long long outMs = 0; // this connection's delays
    long long backMs = 0;
};

// What is due when: bytes to write to one side, or its write half to close.
struct Due {
    long long atMs;
    long long seq;
    int pairId;
    bool toClient;
    std::string bytes; // empty with `close`
    bool close;
    bool connect; // connect the target now
    bool operator>(const Due &o) const { return atMs != o.atMs ? atMs > o.atMs : seq > o.seq; }
};

int epollFd;
std::map<int, std::unique_ptr<Pair>> pairs; // by id
std::map<int, std::pair<int, bool>> owners; // fd -> (pair id, is client)
std::priority_queue<Due, std::vector<Due>, std::greater<>> dues;
long long seq = 0;
sockaddr_in target;

void WriteAll(int fd, const std::string &bytes)
{
    for (size_t off = 0; off < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return; // the peer went away; short daytime replies never fill a buffer
        }
        off += size_t(n);
    }
}

void Drop(int id)
{
    auto it = pairs.find(id);
    if (it == pairs.end())
        return;
    for (int fd : {it->second->client, it->second->target}) {
        if (fd >= 0) {
            epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
            owners.erase(fd);
            ::close(fd);
        }
    }
    pairs.erase(it);
}

void Watch(int fd, int id, bool isClient)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev);
    owners[fd] = {id, isClient};
}

void Schedule(long long delayMs, int id, bool toClient, std::string bytes, bool close, bool connect = false)
{
    dues.push(Due{NowMs() + delayMs, seq++, id, toClient, std::move(bytes), close, connect});
}

void Run(const Due &d)
{
    auto it = pairs.find(d.pairId);
    if (it == pairs.end())
        return;
    Pair &p = *it->second;
    if (d.connect) {
        p.target = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (p.target < 0 ||
            ::connect(p.target, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
            Drop(d.pairId);
            return;
        }
        int one = 1;
        setsockopt(p.target, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        p.targetUp = true;
        Watch(p.target, d.pairId, false);
        if (!p.toTarget.empty())
            WriteAll(p.target, p.toTarget);
        p.toTarget.clear();
        if (p.clientClosed)
            shutdown(p.target, SHUT_WR);
        return;
    }
    const int fd = d.toClient ? p.client : p.target;
    if (d.close) {
        if (d.toClient) {
            Drop(d.pairId); // the target said all it will: done
            return;
        }
        if (p.targetUp)
            shutdown(fd, SHUT_WR);
        else
            p.clientClosed = true;
        return;
    }
    if (!d.toClient && !p.targetUp) {
        p.toTarget += d.bytes;
        return;
    }
    WriteAll(fd, d.bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7 && argc != 8) {
        std::fprintf(
            stderr,
            "usage: %s LISTEN_HOST LISTEN_PORT TARGET_HOST TARGET_PORT OUT_MS BACK_MS [JITTER_MS]\n",
            argv[0]);
        return 2;
    }
    const sockaddr_in listenAt = Address(argv[1], std::atoi(argv[2]));
    target = Address(argv[3], std::atoi(argv[4]));
    const long long outMs = std::atoll(argv[5]);
    const long long backMs = std::atoll(argv[6]);
    const long long jitterMs = argc == 8 ? std::atoll(argv[7]) : 0;
    std::mt19937 random(std::random_device{}());
    const auto Drawn = [&](long long ms) {
        if (jitterMs <= 0)
            return ms;
        return std::max(0LL, ms + std::uniform_int_distribution<long long>(-jitterMs, jitterMs)(random));
    };

    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(ls, reinterpret_cast<const sockaddr *>(&listenAt), sizeof listenAt) != 0 ||
        listen(ls, 128) != 0) {
        std::perror("relay");
        return 1;
    }
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = ls;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, ls, &ev);

    int nextId = 1;
    for (;;) {
        int timeout = -1;
        if (!dues.empty())
            timeout = int(std::max(0LL, dues.top().atMs - NowMs()));
        epoll_event events[64];
        const int n = epoll_wait(epollFd, events, 64, timeout);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == ls) {
                const int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                const int id = nextId++;
                pairs[id] = std::make_unique<Pair>();
                pairs[id]->client = c;
                pairs[id]->outMs = Drawn(outMs);
                pairs[id]->backMs = Drawn(backMs);
                Watch(c, id, true);
                Schedule(pairs[id]->outMs, id, false, {}, false, true);
                continue;
            }
            auto owner = owners.find(fd);
            if (owner == owners.end())
                continue;
            const auto [id, isClient] = owner->second;
            const Pair &pair = *pairs[id];
            const long long delayMs = isClient ? pair.outMs : pair.backMs;
            char buf[4096];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                Schedule(delayMs, id, !isClient, std::string(buf, size_t(got)), false);
            } else if (got == 0 || errno != EINTR) {
                // This end closed: pass the close on after the same delay,
                // and stop listening to it.
                epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
                Schedule(delayMs, id, !isClient, {}, true);
            }
        }
        while (!dues.empty() && dues.top().atMs <= NowMs()) {
            const Due d = dues.top();
            dues.pop();
            Run(d);
        }
    }
}

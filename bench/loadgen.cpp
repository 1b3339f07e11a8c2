// Load generator for daytime servers: one thread, epoll, non-blocking
// connects, CONCURRENCY connections in flight, each read until the server
// closes it. Counts failures (refused, reset, wrong length) and time-outs.
//   bw_loadgen HOST PORT CONCURRENCY TOTAL [TIMEOUT_MS]
// Prints one line: conns= failures= timeouts= secs= rate= p50_us= p99_us=
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The state of one descriptor's current connection, kept in a vector indexed by fd. The kernel
// hands out closed descriptors again, so generation counts the connections finished on this slot
// and tells a new connection from an earlier one with the same fd.
struct Conn {
    Clock::time_point start;
    int bytes = 0;
    unsigned generation = 0;
    bool active = false;
};

} // namespace

// Each pass fills the window, drains what epoll reports and then expires the overdue, until done
// reaches total. A launch adds to done exactly once, through finish or through a failed socket();
// the loop would not end if one went uncounted.
int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST PORT CONCURRENCY TOTAL [TIMEOUT_MS]\n", argv[0]);
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &addr.sin_addr);
    const int concurrency = std::max(1, std::atoi(argv[3]));
    const long total = std::atol(argv[4]);
    const auto timeout = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 5000);

    // Each connection in flight holds a descriptor, so a large CONCURRENCY can exceed the soft
    // limit; raise it to the hard one.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Conn> conns;
    std::deque<std::pair<int, unsigned>> order; // (fd, generation) by start time
    std::vector<uint32_t> latencies;
    latencies.reserve(size_t(total));
    long started = 0, done = 0, failures = 0, timeouts = 0;
    int inFlight = 0;
    char buf[4096];

    auto finish = [&](int fd, bool ok) {
        Conn &c = conns[size_t(fd)];
        c.active = false;
        ++c.generation;
        --inFlight;
        ++done;
        // A clean close is not enough: the length must fit a daytime text. "Sun Mar 1 1:02:03
        // 2026" has 22 characters and "Thur Sept 10 16:15:13 2026" has 26. Failed connections
        // leave no latency, so the percentiles cover successes alone.
        if (ok && c.bytes >= 22 && c.bytes <= 26) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.start);
            latencies.push_back(uint32_t(us.count()));
        } else {
            ++failures;
        }
        close(fd);
    };
    auto launch = [&]() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ++failures;
            ++done;
            ++started;
            return;
        }
        // Resize before taking the reference below, since growing the vector can move its
        // elements.
        if (size_t(fd) >= conns.size())
            conns.resize(size_t(fd) + 64);
        Conn &c = conns[size_t(fd)];
        c.start = Clock::now();
        c.bytes = 0;
        c.active = true;
        ++started;
        ++inFlight;
        // EINPROGRESS is the normal answer of a non-blocking connect; its outcome shows up later
        // in recv. Another error ends the connection here, before it enters epoll or the time-out
        // queue.
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
            finish(fd, false);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        order.emplace_back(fd, c.generation);
    };

    const auto t0 = Clock::now();
    epoll_event events[512];
    while (done < total) {
        while (inFlight < concurrency && started < total)
            launch();
        // Wake at least every 50 ms, so that time-outs are noticed even when no server answers.
        const int n = epoll_wait(ep, events, 512, 50);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            Conn &c = conns[size_t(fd)];
            if (!c.active)
                continue;
            for (;;) {
                const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    c.bytes += int(r);
                    continue;
                }
                if (r < 0 && errno == EAGAIN)
                    break;
                // Zero is the server's orderly close; an error here, such as a refused or reset
                // connection, counts as a failure.
                finish(fd, r == 0);
                break;
            }
        }
        const auto now = Clock::now();
        while (!order.empty()) {
            const auto [fd, gen] = order.front();
            Conn &c = conns[size_t(fd)];
            // Finished connections stay in the queue until they reach its front; they are
            // recognised here and skipped.
            if (!c.active || c.generation != gen) {
                order.pop_front();
                continue;
            }
            // The queue is in start order and the time-out is the same for all, so nothing behind
            // this one is overdue either.
            if (now - c.start < timeout)
                break;
            order.pop_front();
            ++timeouts;
            --failures; // counted as a time-out, not also as a failure
            finish(fd, false);
        }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(latencies.begin(), latencies.end());
    // With 10 latencies, p = 0.99 gives size_t(9.9) = 9, the last; the clamp keeps the index
    // inside the vector, and an empty one gives 0.
    auto pct = [&](double p) {
        return latencies.empty()
            ? 0u
            : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    std::printf("conns=%ld failures=%ld timeouts=%ld secs=%.3f rate=%.0f p50_us=%u p99_us=%u\n", done,
                failures, timeouts, secs, double(done) / secs, pct(0.50), pct(0.99));
    return failures + timeouts == 0 ? 0 : 1;
}

// One refinement against a real daytime server over a real path, timed by
// the probe plan, with blocking sockets and real waits. It never changes the
// clock: the server's true offset is given, and the residual is the
// estimate minus it.
//
//   bw_estimate_probe HOST PORT TRUE_OFFSET_MS
//
// The server must answer "%a %b %d %H:%M:%S %Y" in UTC (daytime_tool serve
// with TZ=UTC). Prints one line:
//   true_ms residual_ms uncertainty_ms bound_ms rtt_ms connections closest_spacing_s seconds state
#include "core/ProbePlan.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bw;

namespace {

qint64 NowUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntil(qint64 usec)
{
    // The wall clock is what the plan speaks; nobody sets it during a run.
    timespec at{};
    at.tv_sec = time_t(usec / 1000000);
    at.tv_nsec = long(usec % 1000000) * 1000;
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

// One connection: the reading, or nothing if it failed.
bool Probe(const sockaddr_in &server, ClockSample &out)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    out.sentUsec = NowUsec(); // just before connect()
    char buf[128] = {};
    ssize_t got = -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0)
        got = ::read(fd, buf, sizeof buf - 1);
    out.arrivedUsec = NowUsec(); // the first bytes read
    ::close(fd);
    if (got <= 0)
        return false;
    tm t{};
    if (!strptime(buf, "%a %b %d %H:%M:%S %Y", &t))
        return false;
    out.serverSecondUtc = timegm(&t);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST PORT TRUE_OFFSET_MS\n", argv[0]);
        return 2;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1)
        return 2;
    const double trueMs = std::atof(argv[3]);

    const qint64 start = NowUsec();
    ProbePlan plan(start);
    qint64 previous = 0;
    qint64 closest = 0;
    while (const std::optional<qint64> send = plan.Next(NowUsec())) {
        SleepUntil(*send);
        ClockSample r;
        const bool ok = Probe(server, r);
        if (previous != 0 && (closest == 0 || r.sentUsec - previous < closest))
            closest = r.sentUsec - previous;
        previous = r.sentUsec;
        if (ok)
            plan.Reading(r);
        else
            plan.Failed(r.sentUsec);
    }
    const OffsetEstimate &e = plan.Estimate();
    static const char *const states[] = {"refining",    "converged",    "out-of-connections",
                                         "out-of-time", "probe-failed", "disagreed"};
    std::printf("%.1f %.2f %.2f %.2f %.2f %d %.3f %.1f %s\n", trueMs,
                double(e.OffsetUsec()) / 1000 - trueMs, double(e.UncertaintyUsec()) / 1000,
                double(e.BoundUsec()) / 1000, double(e.RoundTripUsec()) / 1000, plan.Connections(),
                double(closest) / 1e6, double(NowUsec() - start) / 1e6, states[int(plan.state())]);
    return 0;
}

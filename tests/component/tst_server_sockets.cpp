// The server socket layer, served on its own thread: its listener where the
// kernel has no IPv6; the drains and their limits: the linger (on a
// monotonic clock the test moves), the descriptor budget, clients gone
// before their reply, and a close of the listener while clients keep coming.
#include "net/DescriptorBudget.h"
#include "net/DrainList.h"
#include "net/ServerSockets.h"
#include "FakeMonotonic.h"
#include "RawClient.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace bw;
using bw::test::RawClient;

namespace {

constexpr int kWaitMs = 15000; // generous: waits end on events
const QByteArray kLine = "the line";

// From here on this thread's IPv6 sockets fail as on a kernel without IPv6.
bool ForbidIPv6Sockets()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int ConnectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Answers every connection with kLine; counts the replies and the most
// descriptors held at a reply (the new connection's included).
struct LineServer final : ServerSockets::Reply {
    explicit LineServer(ServerLimits limits = {}, MonotonicClock monotonic = test::StillMonotonic())
        : sockets(*this, {}, limits, std::move(monotonic))
    {
    }
    bool Listen()
    {
        sockets.SetLocalPort(0);
        return !sockets.Listen() && sockets.IsListening();
    }
    quint16 Port() const { return sockets.LocalPort(); }

    int Write(char *buffer) override // on the serving thread
    {
        mostHeld = std::max(mostHeld.load(), sockets.HeldCount() + 1);
        ++replies;
        std::memcpy(buffer, kLine.constData(), size_t(kLine.size()));
        return int(kLine.size());
    }

    std::atomic<int> replies{0};
    std::atomic<int> mostHeld{0};
    ServerSockets sockets; // last: its thread ends before the counts go
};

} // namespace

class TestServerSockets : public QObject {
    Q_OBJECT
private slots:
    // Clients gone before their reply, by a reset or a close without
    // reading, leave nothing held, and the next client is answered.
    void clientsGoneBeforeTheirReplyLeaveNothingHeld()
    {
        LineServer server;
        QVERIFY(server.Listen());
        for (int i = 0; i < 16; ++i) {
            RawClient quitter(server.Port(), /*resetOnClose=*/i % 2 == 0);
            QVERIFY(quitter.Connected());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.replies.load(), 16, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.HeldCount(), 0, kWaitMs);
        RawClient next(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(next.Pump(), kWaitMs);
        QCOMPARE(next.Received(), kLine);
        QVERIFY(!next.WasReset());
    }

    // The listener closes while clients keep connecting from another
    // thread: once CloseListener returns nobody is answered any more, what
    // was answered drains to the end, and a new Listen serves again.
    void closeWhileClientsKeepComing()
    {
        LineServer server;
        QVERIFY(server.Listen());
        const quint16 port = server.Port();
        std::atomic<bool> stop{false};
        std::atomic<int> connected{0};
        std::thread clients([&] {
            while (!stop) {
                const int fd = ConnectTo(port);
                if (fd < 0)
                    continue;
                ++connected;
                ::close(fd);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.replies.load() >= 50, kWaitMs);
        server.sockets.CloseListener();
        QVERIFY(!server.sockets.IsListening());
        const int answered = server.replies.load();
        stop = true;
        clients.join();
        QCOMPARE(ConnectTo(port), -1);
        QCOMPARE(errno, ECONNREFUSED);
        QCOMPARE(server.replies.load(), answered);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.HeldCount(), 0, kWaitMs);

        QVERIFY(server.Listen());
        RawClient again(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(again.Pump(), kWaitMs);
        QCOMPARE(again.Received(), kLine);
    }

    // Without IPv6 in the kernel the listener is IPv4 alone. The listener is
    // opened in a child process whose IPv6 sockets fail; the test connects
    // from here, where they work.
    void listenerIsIPv4AloneWithoutIPv6()
    {
        int toParent[2], toChild[2];
        QVERIFY(::pipe(toParent) == 0 && ::pipe(toChild) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(toParent[0]);
            ::close(toChild[1]);
            if (!ForbidIPv6Sockets())
                ::_exit(2);
            if (::socket(AF_INET6, SOCK_STREAM, 0) >= 0 || errno != EAFNOSUPPORT)
                ::_exit(3);
            LineServer lines;
            ServerSockets &sockets = lines.sockets;
            sockets.SetLocalPort(0);
            if (sockets.Listen() || !sockets.IsListening())
                ::_exit(4);
            const quint16 port = sockets.LocalPort();
            if (::write(toParent[1], &port, sizeof port) != sizeof port)
                ::_exit(5);
            char c;
            (void)!::read(toChild[0], &c, 1); // until the test is done
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(toChild[0]);
        quint16 port = 0;
        const bool gotPort = ::read(toParent[0], &port, sizeof port) == sizeof port;
        ::close(toParent[0]);

        int v4Error = -1, v6Error = -1;
        if (gotPort) {
            // The kernel completes both handshakes alone; nothing need accept.
            const int v4 = ConnectTo(port);
            v4Error = v4 >= 0 ? 0 : errno;
            if (v4 >= 0)
                ::close(v4);
            const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (v6 >= 0) {
                sockaddr_in6 addr{};
                addr.sin6_family = AF_INET6;
                addr.sin6_port = htons(port);
                addr.sin6_addr = in6addr_loopback;
                v6Error = ::connect(v6, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0 : errno;
                ::close(v6);
            }
        }
        ::close(toChild[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(v4Error, 0);
        if (v6Error != -1) // this machine's own kernel has IPv6: nobody listens there
            QCOMPARE(v6Error, ECONNREFUSED);
    }

    // Drains are cut off oldest first, each once it has waited the whole
    // linger and not before; one that ends early (its client closed) leaves
    // the order of the rest as it was.
    void drainsExpireInTheOrderTheyBegan()
    {
        constexpr qint64 linger = 1500;
        DrainList drains;
        UniqueFd fds[4];
        int n[4];
        for (int i = 0; i < 4; ++i) {
            fds[i].Reset(::eventfd(0, EFD_CLOEXEC));
            QVERIFY(fds[i]);
            n[i] = fds[i].Get();
        }
        drains.Add(std::move(fds[0]), 1000);
        drains.Add(std::move(fds[1]), 1200);
        drains.Add(std::move(fds[2]), 1200);
        drains.Add(std::move(fds[3]), 1900);
        QCOMPARE(drains.Count(), 4);
        QCOMPARE(drains.Oldest(), n[0]);

        QCOMPARE(drains.OldestExpired(2499, linger), -1); // a millisecond early
        QCOMPARE(drains.OldestExpired(2500, linger), n[0]);
        QVERIFY(drains.Take(n[0]));
        QCOMPARE(drains.OldestExpired(2500, linger), -1);

        QVERIFY(drains.Take(n[2])); // its client closed
        QVERIFY(!drains.Contains(n[2]));
        QVERIFY(!drains.Take(n[2])); // taken once only
        QCOMPARE(drains.OldestExpired(2700, linger), n[1]);
        QVERIFY(drains.Take(n[1]));
        QCOMPARE(drains.OldestExpired(2700, linger), -1);
        QCOMPARE(drains.Oldest(), n[3]);
        QCOMPARE(drains.OldestExpired(3400, linger), n[3]);
        QVERIFY(drains.Take(n[3]));
        QCOMPARE(drains.Count(), 0);
        QCOMPARE(drains.Oldest(), -1);

        // A descriptor number that comes back (closed, then reused) starts
        // anew at the back of the list.
        UniqueFd again(::eventfd(0, EFD_CLOEXEC));
        UniqueFd other(::eventfd(0, EFD_CLOEXEC));
        const int a = again.Get(), o = other.Get();
        drains.Add(std::move(other), 5000);
        drains.Add(std::move(again), 5100);
        QCOMPARE(drains.Oldest(), o);
        QVERIFY(drains.Take(o));
        QCOMPARE(drains.OldestExpired(6600, linger), a);
    }

    // A client that floods data, or never reads nor closes, is cut off once
    // the linger has passed and meanwhile delays nobody; the others' drains
    // end when they close.
    void misbehavingClientHoldsUpNobody_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("floods data") << true;
        QTest::newRow("never reads, never closes") << false;
    }
    void misbehavingClientHoldsUpNobody()
    {
        QFETCH(bool, flood);
        test::FakeMonotonic monotonic;
        LineServer server(ServerLimits{.lingerMs = 1500}, monotonic.Clock());
        QVERIFY(server.Listen());
        RawClient rogue(server.Port());
        QVERIFY(rogue.Connected());
        const QByteArray chunk(1024 * 1024, 'f');
        if (flood)
            rogue.Send(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.HeldCount(), 1, kWaitMs); // replied, not closed

        for (int i = 0; i < 3; ++i) {
            if (flood)
                rogue.Send(chunk);
            RawClient other(server.Port());
            QTRY_VERIFY_WITH_TIMEOUT(other.Pump() && (rogue.Pump(false), true), kWaitMs);
            QCOMPARE(other.Received(), kLine);
        }
        QVERIFY(!rogue.Pump(false));
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.HeldCount(), 1, kWaitMs); // the others closed

        monotonic.AdvanceMs(1500);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.HeldCount(), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rogue.Pump(), kWaitMs); // cut off
        QCOMPARE(server.sockets.HeldCount(), 0);
    }

    // Clients that connect and then neither read nor close, more than the
    // descriptor limit allows: the sockets keep within their budget by
    // ending the oldest of them, and a well-behaved client is still answered
    // at once. The monotonic clock stands still, so only the budget can
    // make room.
    void idleClientsBeyondTheLimitStarveNobody()
    {
        LineServer server(ServerLimits{.descriptors = 256});
        QVERIFY(server.Listen());
        const int budget = server.sockets.DescriptorBudget();
        QVERIFY2(budget > 100 && budget < 256 - 32, qPrintable(QString::number(budget)));

        const int idleCount = budget + 50;
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < idleCount; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.Port()));
            QVERIFY(idle.back()->Connected());
            if (i % 32 == 31) // in waves, so the order they are accepted in is known
                QTRY_COMPARE_WITH_TIMEOUT(server.replies.load(), i + 1, kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.replies.load(), idleCount, kWaitMs);
        QCOMPARE(server.sockets.HeldCount(), budget);
        QVERIFY(server.mostHeld <= budget);

        RawClient good(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(good.Pump(), kWaitMs);
        QCOMPARE(good.Received(), kLine);
        QCOMPARE(server.sockets.HeldCount(), budget);

        // Every one had its line; the oldest were cut off, the newest still
        // wait for their client to close.
        for (int i = 0; i < idleCount; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(idle[size_t(i)]->Pump(), kWaitMs);
            QCOMPARE(idle[size_t(i)]->Received(), kLine);
        }
        for (int i : {0, 1, 50})
            QTRY_VERIFY_WITH_TIMEOUT(!idle[size_t(i)]->ServerStillReads(), kWaitMs);
        for (int i : {51, 60, idleCount - 1})
            QVERIFY2(idle[size_t(i)]->ServerStillReads(), qPrintable(QString::number(i)));
    }

    void descriptorBudget_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("budget");
        QTest::newRow("fresh program, 1024") << 1024 << 20 << 0 << 1024 - 20 - kDescriptorReserve;
        QTest::newRow("what connections hold is theirs")
            << 1024 << 520 << 500 << 1024 - 20 - kDescriptorReserve;
        QTest::newRow("open count unknown") << 1024 << -1 << 0 << 1024 - kDescriptorReserve;
        QTest::newRow("count below held (raced)") << 1024 << 10 << 50 << 1024 - kDescriptorReserve;
        QTest::newRow("tiny limit: still a few") << 40 << 30 << 0 << kMinDescriptorBudget;
    }
    void descriptorBudget()
    {
        QFETCH(int, limit);
        QFETCH(int, open);
        QFETCH(int, held);
        QTEST(DescriptorBudget(limit, open, held), "budget");
    }
};

QTEST_GUILESS_MAIN(TestServerSockets)
#include "tst_server_sockets.moc"

// The server socket layer's notifications: a notification queued for a
// connection that has ended before it is delivered must not be delivered.
// Its listener where the kernel has no IPv6; the pool and its limits: which
// slot a connection takes, a connection beyond the last slot, the linger
// (on a monotonic clock the test moves) and the descriptor budget.
#include "net/DescriptorBudget.h"
#include "net/DrainList.h"
#include "net/ServerSockets.h"
#include "RawClient.h"

#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
        ::close(fd);
        return -1;
    }
    return fd;
}

// Accepts every connection into the next slot and records what it hears.
// On the first ReadyToSend it ends the connection of slot `victim` (as a
// stop would) before that one's own notification is delivered.
struct Recorder final : ServerSocketEvents {
    ServerSockets *sockets = nullptr;
    int nextSlot = 1;
    int victim = 0;
    QStringList heard;

    void IncomingConnection(int handle) override
    {
        sockets->CreateSocket(nextSlot);
        sockets->Accept(nextSlot++, handle);
    }
    void ReadyToSend(int slot) override
    {
        heard << QStringLiteral("send %1").arg(slot);
        if (victim != 0) {
            sockets->Disconnect(victim);
            victim = 0;
        }
    }
    void PeerClosed(int slot) override { heard << QStringLiteral("closed %1").arg(slot); }
};

// Serves as the daytime listener does: a connection takes FreeSlot() or is
// turned away, gets kLine and is released; a client found gone leaves its
// slot free. Records the slots taken and the most descriptors held.
struct LineServer final : ServerSocketEvents {
    explicit LineServer(ServerLimits limits, MonotonicClock monotonic = {})
        : sockets(*this, limits, std::move(monotonic))
    {
    }
    bool Listen()
    {
        sockets.SetLocalPort(0);
        return !sockets.Listen() && sockets.IsListening();
    }
    quint16 Port() const { return sockets.LocalPort(); }

    void IncomingConnection(int handle) override
    {
        const int slot = sockets.FreeSlot();
        if (slot == 0) {
            ++turnedAway;
            sockets.Refuse(handle);
            return;
        }
        if (!sockets.HasSocket(slot))
            sockets.CreateSocket(slot);
        if (sockets.Accept(slot, handle))
            taken << slot;
        mostHeld = std::max(mostHeld, sockets.HeldCount());
    }
    void ReadyToSend(int slot) override
    {
        if (sockets.Write(slot, kLine.constData(), kLine.size()) < 0 && sockets.PeerGone(slot))
            return;
        sockets.DestroySocket(slot);
    }
    void PeerClosed(int slot) override { sockets.Disconnect(slot); }

    ServerSockets sockets;
    QList<int> taken;
    int turnedAway = 0;
    int mostHeld = 0;
};

// Records nothing: for connections the test places in slots by hand.
struct Silent final : ServerSocketEvents {
    void IncomingConnection(int) override {}
    void ReadyToSend(int) override {}
    void PeerClosed(int) override {}
};

} // namespace

class TestServerSockets : public QObject {
    Q_OBJECT
private slots:
    void endedConnectionHearsNothingMore_data()
    {
        QTest::addColumn<int>("victim");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("ended by the other's handler") << 2 << QStringList{"send 1"};
        QTest::newRow("ended by its own handler") << 1 << QStringList{"send 1", "send 2"};
    }
    void endedConnectionHearsNothingMore()
    {
        QFETCH(int, victim);
        Recorder events;
        ServerSockets sockets(events);
        events.sockets = &sockets;
        events.victim = victim;
        sockets.SetLocalPort(0);
        QVERIFY(!sockets.Listen());
        QVERIFY(sockets.IsListening());
        const int a = ConnectTo(sockets.LocalPort()), b = ConnectTo(sockets.LocalPort());
        QVERIFY(a >= 0 && b >= 0);
        // Both arrive in one wake-up; a third connection marks the end of it.
        QTRY_VERIFY_WITH_TIMEOUT(events.heard.size() >= 1, 15000);
        const int c = ConnectTo(sockets.LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(events.heard.contains(QStringLiteral("send 3")), 15000);
        events.heard.removeAll(QStringLiteral("send 3"));
        QTEST(events.heard, "heard");
        QVERIFY(!sockets.IsConnected(victim));
        for (int fd : {a, b, c})
            ::close(fd);
    }

    // A write that finds the client gone is reported once, after the
    // handler that wrote, and not at all when that handler already ended it.
    void goneClientReportedOnceUnlessAlreadyEnded_data()
    {
        QTest::addColumn<bool>("endInHandler");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("left connected") << false << QStringList{"send 1", "closed 1"};
        QTest::newRow("ended by the writer") << true << QStringList{"send 1"};
    }
    void goneClientReportedOnceUnlessAlreadyEnded()
    {
        QFETCH(bool, endInHandler);
        struct Writer final : ServerSocketEvents {
            ServerSockets *sockets = nullptr;
            bool endInHandler = false;
            QStringList heard;
            void IncomingConnection(int handle) override
            {
                sockets->CreateSocket(1);
                sockets->Accept(1, handle);
            }
            void ReadyToSend(int slot) override
            {
                heard << QStringLiteral("send %1").arg(slot);
                if (sockets->Write(slot, "x", 1) < 0 && sockets->PeerGone(slot) && endInHandler)
                    sockets->Disconnect(slot);
            }
            void PeerClosed(int slot) override
            {
                heard << QStringLiteral("closed %1").arg(slot);
                sockets->Disconnect(slot);
            }
        } events;
        ServerSockets sockets(events);
        events.sockets = &sockets;
        events.endInHandler = endInHandler;
        sockets.SetLocalPort(0);
        QVERIFY(!sockets.Listen());
        QVERIFY(sockets.IsListening());
        const int fd = ConnectTo(sockets.LocalPort());
        QVERIFY(fd >= 0);
        const linger abortive{1, 0}; // the client resets before the server looks
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(!events.heard.isEmpty() && !sockets.IsConnected(1), 15000);
        QCoreApplication::processEvents();
        QTEST(events.heard, "heard");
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
            Recorder events;
            ServerSockets sockets(events);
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

    // The lowest free slot wins, whether free means released or kept with
    // no connection; a new number only when none is free, and none past
    // the limit.
    void freeSlotIsTheLowestFreeWithinTheLimit()
    {
        Silent events;
        ServerSockets sockets(events, ServerLimits{.slotLimit = 3});
        const auto connect = [&](int slot) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                return false;
            ::close(pair[1]);
            if (!sockets.HasSocket(slot))
                sockets.CreateSocket(slot);
            return sockets.Accept(slot, pair[0]);
        };
        QCOMPARE(sockets.SlotCount(), 0);
        QCOMPARE(sockets.FreeSlot(), 1);
        QVERIFY(connect(1) && connect(2));
        QCOMPARE(sockets.FreeSlot(), 3);
        sockets.Disconnect(2); // kept, free
        QCOMPARE(sockets.FreeSlot(), 2);
        sockets.DestroySocket(1); // released
        QCOMPARE(sockets.FreeSlot(), 1);
        QVERIFY(connect(1) && connect(2) && connect(3));
        QCOMPARE(sockets.SlotCount(), 3);
        QCOMPARE(sockets.FreeSlot(), 0); // every slot the limit allows is busy
        sockets.DestroySocket(3);
        QCOMPARE(sockets.FreeSlot(), 3);
        QCOMPARE(sockets.SlotCount(), 3); // never shrinks
    }

    // With every slot busy a connection is reset at once without a line,
    // and serving goes on.
    void connectionBeyondTheLastSlotIsTurnedAway()
    {
        LineServer server(ServerLimits{.slotLimit = 1});
        QVERIFY(server.Listen());
        RawClient first(server.Port()), second(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(first.Pump() && second.Pump(), kWaitMs);
        QCOMPARE(first.Received(), kLine);
        QCOMPARE(second.Received(), QByteArray());
        QVERIFY(second.WasReset());
        QCOMPARE(server.turnedAway, 1);
        QCOMPARE(server.sockets.SlotCount(), 1);

        RawClient third(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(third.Pump(), kWaitMs);
        QCOMPARE(third.Received(), kLine);
        QCOMPARE(server.taken, (QList<int>{1, 1}));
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
        qint64 nowUsec = 0;
        LineServer server(ServerLimits{.lingerMs = 1500}, MonotonicClock([&] { return nowUsec; }));
        QVERIFY(server.Listen());
        RawClient rogue(server.Port());
        QVERIFY(rogue.Connected());
        const QByteArray chunk(1024 * 1024, 'f');
        if (flood)
            rogue.Send(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.DrainingCount(), 1, kWaitMs); // replied, not closed

        for (int i = 0; i < 3; ++i) {
            if (flood)
                rogue.Send(chunk);
            RawClient other(server.Port());
            QTRY_VERIFY_WITH_TIMEOUT(other.Pump() && (rogue.Pump(false), true), kWaitMs);
            QCOMPARE(other.Received(), kLine);
        }
        QVERIFY(!rogue.Pump(false));
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.DrainingCount(), 1, kWaitMs); // the others closed
        QCOMPARE(server.sockets.HeldCount(), 1);

        nowUsec += 1500 * 1000;
        QTRY_COMPARE_WITH_TIMEOUT(server.sockets.DrainingCount(), 0, kWaitMs);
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
        LineServer server(ServerLimits{.descriptors = 256}, MonotonicClock([] { return qint64(0); }));
        QVERIFY(server.Listen());
        const int budget = server.sockets.DescriptorBudget();
        QVERIFY2(budget > 100 && budget < 256 - 32, qPrintable(QString::number(budget)));

        const int idleCount = budget + 50;
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < idleCount; ++i) {
            idle.push_back(std::make_unique<RawClient>(server.Port()));
            QVERIFY(idle.back()->Connected());
            if (i % 32 == 31) // in waves, so the order they are accepted in is known
                QTRY_COMPARE_WITH_TIMEOUT(int(server.taken.size()), i + 1, kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(server.taken.size()), idleCount, kWaitMs);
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

// The daytime listener over real loopback sockets (port 0): the slot pool,
// one reply per connection whatever the client does, Stop/Listen, a port
// that is taken, both address families on one socket, clients that
// misbehave, and many that hold connections against a small descriptor limit.
#include "net/DaytimeServer.h"
#include "FakeClock.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bw;

namespace {

const QByteArray kText = "Sat Jan 1 12:00:00 2000"; // FakeClock's default instant
constexpr int kWaitMs = 15000;                      // generous: waits end on events

QList<ListenerState> StatesOf(const QSignalSpy &spy)
{
    QList<ListenerState> states;
    for (const QList<QVariant> &args : spy)
        states << args.at(0).value<ListenerState>();
    return states;
}

// A client on a plain blocking connect, so the server sees nothing of it
// until the test returns to the event loop; then it is pumped without
// blocking from the QTRY conditions.
class RawClient {
public:
    explicit RawClient(quint16 port, bool resetOnClose = false, int family = AF_INET)
    {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (resetOnClose) {
            const linger abortive{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        if (family == AF_INET6) {
            sockaddr_in6 addr{};
            addr.sin6_family = AF_INET6;
            addr.sin6_port = htons(port);
            addr.sin6_addr = in6addr_loopback;
            connectError_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0
                                                                                                  : errno;
        } else {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connectError_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0
                                                                                                  : errno;
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    int ConnectError() const { return connectError_; }
    bool Connected() const { return connectError_ == 0; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Queues bytes to send; Pump() sends them as the server takes them.
    void Send(const QByteArray &data)
    {
        toSend_ += data;
        PumpSend();
    }
    // Sends and reads what it can; true once the server has closed.
    bool Pump(bool read = true)
    {
        PumpSend();
        if (!read || closed_)
            return closed_;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                received_.append(buf, int(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            reset_ = n < 0;
            closed_ = true;
            return true;
        }
    }
    QByteArray Received() const { return received_; }
    // True while the server still takes what this client sends: false
    // once the server has cut the connection off with a reset.
    bool ServerStillReads() { return ::send(fd_, "?", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1; }
    bool WasReset() const { return reset_; }
    qint64 Sent() const { return sent_; }

private:
    void PumpSend()
    {
        while (!toSend_.isEmpty() && fd_ >= 0) {
            const ssize_t n = ::send(fd_, toSend_.constData(), size_t(toSend_.size()), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent_ += n;
            toSend_.remove(0, qsizetype(n));
        }
    }

    int fd_ = -1;
    int connectError_ = 0;
    QByteArray received_, toSend_;
    qint64 sent_ = 0;
    bool closed_ = false, reset_ = false;
};

bool KernelHasIPv6()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QList<int> SlotsOf(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

} // namespace

class TestDaytimeServer : public QObject {
    Q_OBJECT

    test::FakeClock clock_;

    // A server listening on a free loopback port.
    std::unique_ptr<DaytimeServer> Listening()
    {
        auto server = std::make_unique<DaytimeServer>(clock_);
        server->SetPort(0);
        server->SetLingerMs(60000); // tests that need the linger set it short
        if (!server->Start() || server->LocalPort() == 0)
            return nullptr;
        return server;
    }

private slots:
    void overlappingClientsTakeLowestFreeSlots()
    {
        auto server = Listening();
        QVERIFY(server);
        QCOMPARE(server->State(), ListenerState::Listening);
        QSignalSpy accepted(server.get(), &DaytimeServer::ConnectionAccepted);

        // Both are connected before the server hears of either.
        RawClient first(server->LocalPort()), second(server->LocalPort());
        QVERIFY(first.Connected() && second.Connected());
        QTRY_VERIFY_WITH_TIMEOUT(first.Pump() && second.Pump(), kWaitMs);
        QCOMPARE(first.Received(), kText);
        QCOMPARE(second.Received(), kText);
        QCOMPARE(SlotsOf(accepted), (QList<int>{1, 2}));
        QCOMPARE(server->NumberOfSlots(), 2);
        QVERIFY(!server->SlotHoldsSocket(1)); // released after the reply
        QVERIFY(!server->SlotHoldsSocket(2));

        clock_.Advance(61);
        RawClient third(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(third.Pump(), kWaitMs);
        QCOMPARE(third.Received(), QByteArray("Sat Jan 1 12:01:01 2000"));
        QCOMPARE(SlotsOf(accepted), (QList<int>{1, 2, 1}));
        QCOMPARE(server->NumberOfSlots(), 2);
        clock_.Set(QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    }

    // A client gone before its reply: the slot is disconnected but keeps its
    // socket, and the next connection reuses it.
    void clientGoneBeforeReplyKeepsItsSlot()
    {
        auto server = Listening();
        QVERIFY(server);
        QSignalSpy accepted(server.get(), &DaytimeServer::ConnectionAccepted);
        {
            RawClient quitter(server->LocalPort(), /*resetOnClose=*/true);
            QVERIFY(quitter.Connected());
        }
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!server->SlotConnected(1), kWaitMs);
        QVERIFY(server->SlotHoldsSocket(1));

        RawClient next(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(next.Pump(), kWaitMs);
        QCOMPARE(next.Received(), kText);
        QCOMPARE(SlotsOf(accepted), (QList<int>{1, 1}));
        QCOMPARE(server->NumberOfSlots(), 1);
        QVERIFY(!server->SlotHoldsSocket(1));
    }

    // Whatever a client sends at once, it gets exactly one whole text and a
    // clean close: unread client bytes must not turn the close into a reset
    // that destroys the reply.
    void clientDataIsDroppedAndTheReplyArrivesWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("halfClose");
        QTest::newRow("a line") << QByteArray("what time is it?\r\n") << false;
        QTest::newRow("256 KiB") << QByteArray(256 * 1024, 'x') << false;
        QTest::newRow("a line, then the sending side shut") << QByteArray("time\n") << true;
    }
    void clientDataIsDroppedAndTheReplyArrivesWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, halfClose);
        auto server = Listening();
        QVERIFY(server);
        RawClient client(server->LocalPort());
        QVERIFY(client.Connected());
        client.Send(data);
        QTRY_VERIFY_WITH_TIMEOUT((client.Pump(false), client.Sent() == data.size()), kWaitMs);
        if (halfClose)
            client.ShutdownWrite();
        QTRY_VERIFY_WITH_TIMEOUT(client.Pump(), kWaitMs);
        QVERIFY(!client.WasReset());
        QCOMPARE(client.Received(), kText);
        client.Close();
        QTRY_COMPARE_WITH_TIMEOUT(server->DrainingCount(), 0, kWaitMs);
    }

    // Each reply tells the clock's time at its connection, also when the
    // clock moves on by a second or is set back.
    void eachReplyReadsTheClockAnew()
    {
        auto server = Listening();
        QVERIFY(server);
        const QDateTime start = clock_.LocalNow();
        const auto restore = qScopeGuard([&] { clock_.Set(start); });
        const struct {
            QDateTime at;
            QByteArray text;
        } replies[] = {
            {start, kText},
            {start.addSecs(1), "Sat Jan 1 12:00:01 2000"},
            {start.addDays(-1), "Fri Dec 31 12:00:00 1999"},
        };
        for (const auto &r : replies) {
            clock_.Set(r.at);
            RawClient client(server->LocalPort());
            QVERIFY(client.Connected());
            QTRY_VERIFY_WITH_TIMEOUT(client.Pump(), kWaitMs);
            QCOMPARE(client.Received(), r.text);
        }
    }

    void stopRefusesConnectionsAndListenServesAgain()
    {
        auto server = Listening();
        QVERIFY(server);
        const quint16 port = server->LocalPort();
        QSignalSpy changes(server.get(), &DaytimeServer::StateChanged);
        server->Stop();
        QVERIFY(!server->IsListening());
        QCOMPARE(server->State(), ListenerState::NotListening);
        QVERIFY(!server->ListenError()); // a stop, not a failure: no box
        RawClient refused(port);
        QCOMPARE(refused.ConnectError(), ECONNREFUSED);

        QVERIFY(server->Listen());
        QCOMPARE(server->State(), ListenerState::Listening);
        QCOMPARE(StatesOf(changes),
                 (QList<ListenerState>{ListenerState::NotListening, ListenerState::Listening}));
        RawClient client(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(client.Pump(), kWaitMs);
        QCOMPARE(client.Received(), kText);
    }

    void takenPortFailsEveryListenUntilFreed()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::AnyIPv4, 0));
        const quint16 port = blocker.serverPort();

        DaytimeServer server(clock_);
        QCOMPARE(server.State(), ListenerState::SwitchedOff);
        QSignalSpy changes(&server, &DaytimeServer::StateChanged);
        server.SetPort(port);
        QVERIFY(!server.Start());
        QCOMPARE(server.ListenError().code, EADDRINUSE); // what the failure box explains
        QCOMPARE(server.State(), ListenerState::NotListening);
        QVERIFY(!server.IsListening());
        QCOMPARE(server.LocalPort(), port); // what the failure box names
        QVERIFY(!server.Listen());          // a second press fails the same way
        QCOMPARE(server.State(), ListenerState::NotListening);

        blocker.close();
        QVERIFY(server.Listen());
        QVERIFY(!server.ListenError());
        QCOMPARE(server.LocalPort(), port);
        RawClient client(port);
        QTRY_VERIFY_WITH_TIMEOUT(client.Pump(), kWaitMs);
        QCOMPARE(client.Received(), kText);
        // Each attempt was reported, failed ones too: the handler shows the
        // box for each press.
        QCOMPARE(StatesOf(changes),
                 (QList<ListenerState>{ListenerState::NotListening, ListenerState::NotListening,
                                       ListenerState::Listening}));
    }

    // With every slot busy a connection is closed at once without a reply,
    // and serving goes on.
    void connectionBeyondTheLastSlotIsTurnedAway()
    {
        auto server = Listening();
        QVERIFY(server);
        server->SetSlotLimit(1);
        RawClient first(server->LocalPort()), second(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(first.Pump() && second.Pump(), kWaitMs);
        QCOMPARE(first.Received(), kText);
        QCOMPARE(second.Received(), QByteArray());
        QCOMPARE(server->RefusedCount(), 1);
        QCOMPARE(server->NumberOfSlots(), 1);

        RawClient third(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(third.Pump(), kWaitMs);
        QCOMPARE(third.Received(), kText);
    }

    // Hundreds of clients connecting at the same instant all complete their
    // handshake while the server is busy elsewhere (a deep backlog), and all
    // get their text.
    void burstOfConnectsIsAllAccepted()
    {
        auto server = Listening();
        QVERIFY(server);
        constexpr int kClients = 300;
        std::vector<int> fds;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server->LocalPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kClients; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            fds.push_back(fd);
            const int rc = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
            QVERIFY(rc == 0 || errno == EINPROGRESS);
        }
        // No event loop has run: only the kernel's backlog holds them. A
        // shallow backlog leaves the rest unanswered (SYNs dropped).
        std::vector<pollfd> waiting;
        for (int fd : fds)
            waiting.push_back({fd, POLLOUT, 0});
        for (int round = 0; round < 100 && !waiting.empty(); ++round) {
            ::poll(waiting.data(), nfds_t(waiting.size()), 100);
            std::erase_if(waiting, [](const pollfd &p) { return (p.revents & POLLOUT) != 0; });
        }
        QCOMPARE(kClients - int(waiting.size()), kClients);

        std::vector<QByteArray> got(fds.size());
        int done = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i] < 0)
                        continue;
                    char buf[64];
                    ssize_t n;
                    while ((n = ::recv(fds[i], buf, sizeof buf, 0)) > 0)
                        got[i].append(buf, int(n));
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        ::close(fds[i]);
                        fds[i] = -1;
                        ++done;
                    }
                }
                return done == kClients;
            }(),
            kWaitMs);
        QCOMPARE(int(std::count(got.begin(), got.end(), kText)), kClients);
    }

    // A client that floods data, or never reads nor closes, is cut off after
    // the linger and meanwhile delays nobody.
    void misbehavingClientHoldsUpNobody_data()
    {
        QTest::addColumn<bool>("flood");
        QTest::newRow("floods data") << true;
        QTest::newRow("never reads, never closes") << false;
    }
    void misbehavingClientHoldsUpNobody()
    {
        QFETCH(bool, flood);
        auto server = Listening();
        QVERIFY(server);
        RawClient rogue(server->LocalPort());
        QVERIFY(rogue.Connected());
        const QByteArray chunk(1024 * 1024, 'f');
        if (flood)
            rogue.Send(chunk);
        QTRY_COMPARE_WITH_TIMEOUT(server->DrainingCount(), 1, kWaitMs); // replied, not closed

        for (int i = 0; i < 3; ++i) {
            if (flood)
                rogue.Send(chunk);
            RawClient other(server->LocalPort());
            QTRY_VERIFY_WITH_TIMEOUT(other.Pump() && (rogue.Pump(false), true), kWaitMs);
            QCOMPARE(other.Received(), kText);
        }
        QVERIFY(!rogue.Pump(false));
        QTRY_COMPARE_WITH_TIMEOUT(server->DrainingCount(), 1, kWaitMs); // the others closed

        server->SetLingerMs(100); // also shortens the wait already running
        QTRY_COMPARE_WITH_TIMEOUT(server->DrainingCount(), 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(rogue.Pump(), kWaitMs); // cut off
    }

    // One listener for both families: IPv4 clients come in mapped.
    void answersOverIPv6AndIPv4()
    {
        if (!KernelHasIPv6())
            QSKIP("this kernel has no IPv6");
        auto server = Listening();
        QVERIFY(server);
        RawClient v6(server->LocalPort(), false, AF_INET6), v4(server->LocalPort(), false, AF_INET);
        QCOMPARE(v6.ConnectError(), 0);
        QCOMPARE(v4.ConnectError(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(v6.Pump() && v4.Pump(), kWaitMs);
        QCOMPARE(v6.Received(), kText);
        QCOMPARE(v4.Received(), kText);
    }

    // Clients that connect and then neither read nor close, more than the
    // descriptor limit allows: the server keeps within its budget by ending
    // the oldest of them, and a well-behaved client is still answered at
    // once. The linger is long here, so only the budget can make room.
    void idleClientsBeyondTheLimitStarveNobody()
    {
        auto server = std::make_unique<DaytimeServer>(clock_);
        server->SetPort(0);
        server->SetLingerMs(600000);
        server->SetDescriptorLimit(256);
        QVERIFY(server->Start());
        const int budget = server->DescriptorBudget();
        QVERIFY2(budget > 100 && budget < 256 - 32, qPrintable(QString::number(budget)));
        int mostHeld = 0;
        connect(server.get(), &DaytimeServer::ConnectionAccepted, this,
                [&] { mostHeld = std::max(mostHeld, server->HeldCount()); });
        QSignalSpy accepted(server.get(), &DaytimeServer::ConnectionAccepted);

        const int idleCount = budget + 50;
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < idleCount; ++i) {
            idle.push_back(std::make_unique<RawClient>(server->LocalPort()));
            QVERIFY(idle.back()->Connected());
            if (i % 32 == 31) // in waves, so the order they are accepted in is known
                QTRY_COMPARE_WITH_TIMEOUT(int(accepted.size()), i + 1, kWaitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(accepted.size()), idleCount, kWaitMs);
        QCOMPARE(server->HeldCount(), budget);
        QVERIFY(mostHeld <= budget);

        RawClient good(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(good.Pump(), kWaitMs);
        QCOMPARE(good.Received(), kText);
        QCOMPARE(server->HeldCount(), budget);

        // Every one had its line; the oldest were cut off, the newest still
        // wait for their client to close.
        for (int i = 0; i < idleCount; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(idle[size_t(i)]->Pump(), kWaitMs);
            QCOMPARE(idle[size_t(i)]->Received(), kText);
        }
        for (int i : {0, 1, 50})
            QTRY_VERIFY_WITH_TIMEOUT(!idle[size_t(i)]->ServerStillReads(), kWaitMs);
        for (int i : {51, 60, idleCount - 1})
            QVERIFY2(idle[size_t(i)]->ServerStillReads(), qPrintable(QString::number(i)));
    }
};

QTEST_GUILESS_MAIN(TestDaytimeServer)
#include "tst_daytime_server.moc"

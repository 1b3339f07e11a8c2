// The daytime listener over real loopback sockets (port 0), served on its
// own thread: one reply per connection whatever the client does, overlapping
// clients, Stop/Listen, a port that is taken, both address families on one
// socket and a burst of connects. The limits (linger, descriptors) are tried
// on the socket layer, in tst_server_sockets.
#include "net/DaytimeServer.h"
#include "FakeClock.h"
#include "FakeMonotonic.h"
#include "RawClient.h"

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
using bw::test::RawClient;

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

bool KernelHasIPv6()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class TestDaytimeServer : public QObject {
    Q_OBJECT

    test::FakeClock clock_;

    // A server listening on a free loopback port.
    std::unique_ptr<DaytimeServer> Listening()
    {
        auto server = std::make_unique<DaytimeServer>(clock_, test::StillMonotonic());
        server->SetPort(0);
        if (!server->Start() || server->LocalPort() == 0)
            return nullptr;
        return server;
    }

private slots:
    // Clients that are all connected at once, one of them still open while
    // the next comes, each get their own whole text; a later one reads the
    // clock anew.
    void overlappingClientsEachGetTheirText()
    {
        auto server = Listening();
        QVERIFY(server);
        QCOMPARE(server->State(), ListenerState::Listening);

        RawClient first(server->LocalPort()), second(server->LocalPort());
        QVERIFY(first.Connected() && second.Connected());
        QTRY_VERIFY_WITH_TIMEOUT(first.Pump() && second.Pump(), kWaitMs);
        QCOMPARE(first.Received(), kText);
        QCOMPARE(second.Received(), kText);

        clock_.Advance(61);
        RawClient third(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(third.Pump(), kWaitMs);
        QCOMPARE(third.Received(), QByteArray("Sat Jan 1 12:01:01 2000"));
        clock_.Set(QDateTime(QDate(2000, 1, 1), QTime(12, 0)));
    }

    // The thread that made the server is busy (here: never returns to its
    // event loop while the clients wait) and every client is answered all
    // the same.
    void answersWhileItsOwnerIsBusy()
    {
        auto server = Listening();
        QVERIFY(server);
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 20; ++i)
            clients.push_back(std::make_unique<RawClient>(server->LocalPort()));
        int done = 0;
        for (int round = 0; round < 1500 && done < int(clients.size()); ++round) {
            done = int(std::count_if(clients.begin(), clients.end(), [](auto &c) { return c->Pump(); }));
            if (done < int(clients.size()))
                ::usleep(10 * 1000); // no events processed meanwhile
        }
        QCOMPARE(done, int(clients.size()));
        for (const auto &c : clients)
            QCOMPARE(c->Received(), kText);
    }

    // Clients gone before their reply (reset, or closed without reading)
    // hold up nobody: the next one is answered as usual.
    void clientsGoneBeforeTheReplyHoldUpNobody()
    {
        auto server = Listening();
        QVERIFY(server);
        for (int i = 0; i < 20; ++i) {
            RawClient quitter(server->LocalPort(), /*resetOnClose=*/i % 2 == 0);
            QVERIFY(quitter.Connected());
        }
        RawClient next(server->LocalPort());
        QTRY_VERIFY_WITH_TIMEOUT(next.Pump(), kWaitMs);
        QVERIFY(!next.WasReset());
        QCOMPARE(next.Received(), kText);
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

        DaytimeServer server(clock_, test::StillMonotonic());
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
        // All at once, faster than they are served: the kernel's backlog
        // holds them meanwhile. A shallow one leaves the rest unanswered
        // (SYNs dropped).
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
};

QTEST_GUILESS_MAIN(TestDaytimeServer)
#include "tst_daytime_server.moc"

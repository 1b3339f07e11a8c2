// The server socket layer's notifications: a notification queued for a
// connection that has ended before it is delivered must not be delivered.
#include "net/ServerSockets.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bw;

namespace {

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
        QCOMPARE(sockets.Listen(), 0);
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
        QCOMPARE(sockets.Listen(), 0);
        const int fd = ConnectTo(sockets.LocalPort());
        QVERIFY(fd >= 0);
        const linger abortive{1, 0}; // the client resets before the server looks
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(!events.heard.isEmpty() && !sockets.IsConnected(1), 15000);
        QCoreApplication::processEvents();
        QTEST(events.heard, "heard");
    }
};

QTEST_GUILESS_MAIN(TestServerSockets)
#include "tst_server_sockets.moc"

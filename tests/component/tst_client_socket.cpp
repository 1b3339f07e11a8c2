// The synchronisation's client connection over real loopback sockets: what
// each way a connection can go reports, what is read, and the kernel's stamp
// of the first bytes, which says when they came however late the event loop
// gets to them.
#include "core/UniqueFd.h"
#include "net/ClientSocket.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bw;

namespace {

constexpr int kWaitMs = 15000; // generous: waits end on events

// A listener on a free loopback port; the test accepts by hand.
struct Listener {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    quint16 port = 0;
    Listener()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::listen(fd.Get(), 8) == 0 &&
            ::getsockname(fd.Get(), reinterpret_cast<sockaddr *>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    UniqueFd Accept() { return UniqueFd(::accept4(fd.Get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

struct Heard {
    QStringList events;
    ClientConnection::Events Events()
    {
        return {[this] { events << "connected"; }, [this] { events << "failed"; },
                [this] { events << "data"; }, [this] { events << "closed"; }};
    }
};

// A client socket and a listener of its own.
struct Connection {
    Listener listener;
    ClientSocket socket;
    Heard heard;

    // Connects and waits for the outcome: whether it was the connection
    // alone.
    bool Open()
    {
        if (!listener.port)
            return false;
        socket.SetEvents(heard.Events());
        socket.ConnectTo(QHostAddress::LocalHost, listener.port);
        return QTest::qWaitFor([this] { return !heard.events.isEmpty(); }, kWaitMs) &&
            heard.events == QStringList{"connected"};
    }
};

// Whether bytes received over TCP now come with the kernel's stamp: the
// kernel turns stamping on a moment after a socket first asks for it.
bool KernelStampsNow()
{
    Listener listener;
    const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(client.Get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(listener.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client.Get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return false;
    const UniqueFd server = listener.Accept();
    char byte = 'x';
    if (!server || ::send(server.Get(), &byte, 1, 0) != 1)
        return false;
    alignas(cmsghdr) unsigned char control[64];
    iovec iov{&byte, 1};
    msghdr h{};
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    return ::recvmsg(client.Get(), &h, 0) == 1 && CMSG_FIRSTHDR(&h) != nullptr;
}

} // namespace

class TestClientSocket : public QObject {
    Q_OBJECT
private slots:
    // The client keeps stamping on from its first socket on; until the
    // kernel has got round to it, a reply may come without a stamp.
    void initTestCase()
    {
        ClientSocket first;
        QTRY_VERIFY_WITH_TIMEOUT(KernelStampsNow(), kWaitMs);
    }

    void refusedConnectionFails()
    {
        quint16 port = 0;
        {
            Listener gone; // bound and closed again: nobody listens there
            port = gone.port;
        }
        ClientSocket socket;
        Heard heard;
        socket.SetEvents(heard.Events());
        socket.ConnectTo(QHostAddress::LocalHost, port);
        QVERIFY(heard.events.isEmpty()); // never before ConnectTo returns
        QTRY_COMPARE_WITH_TIMEOUT(heard.events, QStringList{"failed"}, kWaitMs);
    }

    // A line, then the server's close: both reported, the bytes read as
    // they came, peeked without being taken.
    void lineThenClose()
    {
        Connection connection;
        QVERIFY2(connection.Open(), qPrintable(connection.heard.events.join(' ')));
        auto &[listener, socket, heard] = connection;
        UniqueFd server = listener.Accept();
        QVERIFY(server);
        QCOMPARE(::send(server.Get(), "Sat Jan 1 12:00:00 2000\r\n", 25, 0), 25);
        server.Reset();
        QTRY_VERIFY_WITH_TIMEOUT(heard.events.contains("closed"), kWaitMs);
        QCOMPARE(socket.Available(), 25);
        QCOMPARE(socket.Peek(3), QByteArray("Sat"));
        QCOMPARE(socket.Read(4), QByteArray("Sat "));
        QCOMPARE(socket.Read(100), QByteArray("Jan 1 12:00:00 2000\r\n"));
        QCOMPARE(socket.Available(), 0);
    }

    // The first bytes come while this thread does something else; their
    // stamp says they came then, not when they were read. An abort drops
    // the stamp with the connection, and reports nothing.
    void firstBytesKeepTheirArrival()
    {
        Connection connection;
        QVERIFY2(connection.Open(), qPrintable(connection.heard.events.join(' ')));
        auto &[listener, socket, heard] = connection;
        QVERIFY(!socket.ArrivalAgeUsec());
        UniqueFd server = listener.Accept();
        QCOMPARE(::send(server.Get(), "Sat", 3, 0), 3);
        ::usleep(300 * 1000); // no events meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(heard.events.contains("data"), kWaitMs);
        const std::optional<qint64> age = socket.ArrivalAgeUsec();
        QVERIFY(age);
        QVERIFY2(*age >= 250000, qPrintable(QString::number(*age)));
        socket.Abort();
        QVERIFY(!socket.ArrivalAgeUsec());
        QCOMPARE(socket.Available(), 0);
        heard.events.clear();
        server.Reset();
        QTest::qWait(50);
        QVERIFY(heard.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClientSocket)
#include "tst_client_socket.moc"

// When the program may not bind a privileged port itself, the listener asks
// the port opener for a listening socket. The test drops its own right to
// bind such ports (only for this process) so the own bind fails for real.
#include "net/DaytimeServer.h"
#include "net/PortOpener.h"
#include "FakeClock.h"

#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace bw;

namespace {

// Clears CAP_NET_BIND_SERVICE from the effective set; true when this
// process cannot bind ports below the unprivileged start afterwards.
bool DropBindRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    syscall(SYS_capget, &header, data);
    return (data[0].effective & (1u << CAP_NET_BIND_SERVICE)) == 0;
}

int UnprivilegedPortStart()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}

// Stands in for the privileged helper: opens its listener on a free port
// (or fails as told) and records what it was asked.
class FakeOpener final : public PortOpener {
public:
    int fail = 0; // errno to report, 0 to succeed
    QList<quint16> ports;
    QList<int> backlogs;
    quint16 openedPort = 0;

    int OpenListener(quint16 port, int backlog) override
    {
        ports << port;
        backlogs << backlog;
        if (fail)
            return -fail;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
            ::close(fd);
            return -errno;
        }
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        openedPort = ntohs(addr.sin_port);
        return fd;
    }
};

} // namespace

class TestDaytimePortOpener : public QObject {
    Q_OBJECT
    quint16 privilegedPort_ = 0;

private slots:
    void initTestCase()
    {
        const int start = UnprivilegedPortStart();
        if (start <= 1)
            QSKIP("every port is unprivileged here");
        if (!DropBindRight())
            QSKIP("cannot drop the right to bind privileged ports");
        privilegedPort_ = quint16(start - 1);
    }

    void refusedBindAsksTheOpener_data()
    {
        QTest::addColumn<bool>("withOpener");
        QTest::addColumn<int>("openerFails");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("error"); // what the failure box explains
        QTest::newRow("opener gives a listener") << true << 0 << true << 0;
        QTest::newRow("opener refuses") << true << EACCES << false << EACCES;
        QTest::newRow("opener finds the port in use") << true << EADDRINUSE << false << EADDRINUSE;
        QTest::newRow("no opener") << false << 0 << false << EACCES;
    }
    void refusedBindAsksTheOpener()
    {
        QFETCH(bool, withOpener);
        QFETCH(int, openerFails);
        QFETCH(bool, listening);
        test::FakeClock clock;
        FakeOpener opener;
        opener.fail = openerFails;
        DaytimeServer server(clock);
        server.SetPort(privilegedPort_);
        server.SetPortOpener(withOpener ? &opener : nullptr);

        QCOMPARE(server.Start(), listening);
        QTEST(server.ListenError().code, "error");
        QCOMPARE(server.State(), listening ? ListenerState::Listening : ListenerState::NotListening);
        QCOMPARE(opener.ports, withOpener ? QList<quint16>{privilegedPort_} : QList<quint16>{});
        if (withOpener)
            QVERIFY(opener.backlogs.value(0) >= 512); // room for bursts of connects
        QCOMPARE(server.LocalPort(), listening ? opener.openedPort : privilegedPort_);
        if (!listening)
            return;

        // The socket from the opener serves like an own one.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.LocalPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            char buf[64];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, int(n));
            return n == 0;
        }(), 15000);
        ::close(fd);
        QCOMPARE(got, QByteArray("Sat Jan 1 12:00:00 2000"));
    }
};

QTEST_GUILESS_MAIN(TestDaytimePortOpener)
#include "tst_daytime_port_opener.moc"

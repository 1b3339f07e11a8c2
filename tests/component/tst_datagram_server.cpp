// Daytime over UDP on a real socket (port 0, private loopback): the reply is
// the TCP text and nothing more, low source ports and sources over their
// allowance get nothing, the privileged opener's answers, and how the
// application ties UDP to the TCP listener, its tip and its start line.
#include "FakeClock.h"
#include "BindRight.h"
#include "FakeWalkParts.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingTrayIcon.h"
#include "app/BellwardenApp.h"
#include "core/DaytimeText.h"
#include "core/ListenerText.h"
#include "net/DatagramOpener.h"
#include "net/DatagramServer.h"

#include <QFile>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace bw;

namespace {

const QDateTime kNow(QDate(2000, 1, 1), QTime(12, 0, 5));

// A UDP client socket of one family, bound to `srcPort` (0: any), connected
// to the server on loopback.
UniqueFd Client(int family, quint16 serverPort, quint16 srcPort = 0)
{
    UniqueFd fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_storage from{}, to{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto &f = reinterpret_cast<sockaddr_in &>(from);
        auto &t = reinterpret_cast<sockaddr_in &>(to);
        f.sin_family = t.sin_family = AF_INET;
        f.sin_port = htons(srcPort);
        t.sin_port = htons(serverPort);
        t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else {
        auto &f = reinterpret_cast<sockaddr_in6 &>(from);
        auto &t = reinterpret_cast<sockaddr_in6 &>(to);
        f.sin6_family = t.sin6_family = AF_INET6;
        f.sin6_port = htons(srcPort);
        t.sin6_port = htons(serverPort);
        t.sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.Get(), reinterpret_cast<sockaddr *>(&from), length) != 0 ||
        ::connect(fd.Get(), reinterpret_cast<sockaddr *>(&to), length) != 0)
        return UniqueFd();
    return fd;
}

void Send(const UniqueFd &fd, int count = 1)
{
    for (int i = 0; i < count; ++i)
        QVERIFY(send(fd.Get(), "?", 1, 0) == 1);
}

// The next reply on `fd`, running the event loop until it comes; empty when
// none came within a (generous) bound.
QByteArray AwaitReply(const UniqueFd &fd)
{
    char buf[512];
    for (int i = 0; i < 500; ++i) {
        QCoreApplication::processEvents();
        pollfd p{fd.Get(), POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t n = recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n >= 0)
                return QByteArray(buf, n);
        }
    }
    return {};
}

// Replies already waiting on `fd`, without waiting for more.
int Waiting(const UniqueFd &fd)
{
    char buf[512];
    int n = 0;
    while (recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT) >= 0)
        ++n;
    return n;
}

// A datagram from a client the limits leave alone has been answered: the
// server has dealt with everything sent before it.
void Settle(quint16 port)
{
    const UniqueFd control = Client(AF_INET6, port);
    Send(control);
    QVERIFY(!AwaitReply(control).isEmpty());
}

QByteArray Text(const QDateTime &t)
{
    return mdlDate::DaytimeTextFor(t.date(), t.time()).toLatin1();
}

using test::DropBindRight;
using test::UnprivilegedPortStart;

// Stands in for the privileged service: a UDP socket on a free port, or the
// failure it is told, at once or when the test lets the answer go.
class FakeDatagramOpener final : public DatagramOpener {
public:
    int fail = 0;
    bool deferred = false;
    QList<quint16> ports;
    int handedFd = -1;
    QList<Opened> waiting;

    void OpenDatagram(quint16 port, Opened done) override
    {
        ports << port;
        waiting << std::move(done);
        if (!deferred)
            Answer();
    }
    void Answer()
    {
        Opened done = waiting.takeFirst();
        if (fail) {
            done(SysError{fail, SysOrigin::PortOpener});
            return;
        }
        // A bound UDP socket on a free port, as the service's would be on 13.
        UniqueFd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        bind(fd.Get(), reinterpret_cast<sockaddr *>(&any), sizeof any);
        handedFd = fd.Get();
        done(std::move(fd));
    }
    const char *RefusalName() const override { return "org.example.serve-daytime"; }
};

struct Shell final : StartupShell {
    test::RecordingTrayIcon *tray = nullptr;
    QStringList steps;
    void ShowHostIdentity() override {}
    void ShowListenerState(ListenerState) override {}
    void ListenFailed() override { steps << QStringLiteral("box"); }
    void SetHelpFile(const QString &) override {}
    void AddTrayIcon() override { tray->Add(QIcon(), QStringLiteral("Bellwarden")); }
    void HideToTrayAtStart() override {}
};

quint16 BoundPort(int fd)
{
    sockaddr_in6 a{};
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    return ntohs(a.sin6_port);
}

} // namespace

class TestDatagramServer : public QObject {
    Q_OBJECT
    qint64 monoUsec_ = 0;

    void UseFakeMonotonic(DatagramServer &server)
    {
        monoUsec_ = 1'000'000;
        server.SetMonotonicClock(MonotonicClock([this] { return monoUsec_; }));
    }

private slots:
    void answersEachFamilyWithTheTcpText_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("IPv4") << int(AF_INET);
        QTest::newRow("IPv6") << int(AF_INET6);
    }
    void answersEachFamilyWithTheTcpText()
    {
        QFETCH(int, family);
        test::FakeClock clock(kNow);
        DatagramServer server(clock);
        server.SetPort(0);
        QVERIFY(server.Start());
        QCOMPARE(server.State(), ListenerState::Listening);
        const UniqueFd client = Client(family, server.LocalPort());
        QVERIFY(client);
        Send(client);
        QCOMPARE(AwaitReply(client), Text(kNow)); // the text alone: no line end, no terminator
        Settle(server.LocalPort());
        QCOMPARE(Waiting(client), 0); // one request, one reply

        // The text follows the clock.
        clock.Advance(3600);
        Send(client);
        QCOMPARE(AwaitReply(client), Text(kNow.addSecs(3600)));
        QCOMPARE(server.Counts().answered, 3u); // the settling datagram too
    }

    // Ports below 1024 are services: answering them could start an endless
    // exchange between two of them.
    void lowSourcePortsGetNothing_data()
    {
        QTest::addColumn<int>("sourcePort");
        QTest::addColumn<bool>("answered");
        QTest::newRow("chargen, 19") << 19 << false;
        QTest::newRow("daytime, 13") << 13 << false;
        QTest::newRow("1023") << 1023 << false;
        QTest::newRow("1024") << 1024 << true;
        QTest::newRow("ephemeral") << 0 << true;
    }
    void lowSourcePortsGetNothing()
    {
        QFETCH(int, sourcePort);
        QFETCH(bool, answered);
        test::FakeClock clock(kNow);
        DatagramServer server(clock);
        server.SetPort(0);
        QVERIFY(server.Start());
        const UniqueFd client = Client(AF_INET, server.LocalPort(), quint16(sourcePort));
        if (!client)
            QSKIP("cannot bind that source port here");
        Send(client);
        Settle(server.LocalPort());
        QCOMPARE(Waiting(client), answered ? 1 : 0);
        QCOMPARE(server.Counts().refused, answered ? 0u : 1u);
    }

    // Only a request sent to this host is answered, never one sent to a
    // broadcast or multicast address: on a dual-stack socket and on an
    // IPv4-only one, as a host whose IPv6 sockets fail has.
    void answersOnlyRequestsToThisHost_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("answered");
        for (const int family : {AF_INET6, AF_INET}) {
            const QByteArray socket = family == AF_INET6 ? "dual-stack, " : "IPv4 only, ";
            QTest::newRow(socket + "127.0.0.1") << family << QByteArray("127.0.0.1") << true;
            QTest::newRow(socket + "127.0.0.5") << family << QByteArray("127.0.0.5") << true;
            QTest::newRow(socket + "subnet broadcast") << family << QByteArray("127.255.255.255") << false;
            QTest::newRow(socket + "255.255.255.255") << family << QByteArray("255.255.255.255") << false;
            QTest::newRow(socket + "multicast 224.0.0.1") << family << QByteArray("224.0.0.1") << false;
        }
    }
    void answersOnlyRequestsToThisHost()
    {
        QFETCH(int, family);
        QFETCH(QByteArray, to);
        QFETCH(bool, answered);
        UniqueFd fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        QVERIFY(fd);
        sockaddr_storage any{};
        socklen_t length = sizeof(sockaddr_in);
        if (family == AF_INET6) {
            const int off = 0;
            QCOMPARE(setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off), 0);
            reinterpret_cast<sockaddr_in6 &>(any).sin6_family = AF_INET6;
            length = sizeof(sockaddr_in6);
        } else {
            reinterpret_cast<sockaddr_in &>(any).sin_family = AF_INET;
        }
        QCOMPARE(bind(fd.Get(), reinterpret_cast<sockaddr *>(&any), length), 0);
        // The group, so that the kernel hands its datagrams to the socket.
        ip_mreq group{};
        inet_pton(AF_INET, "224.0.0.1", &group.imr_multiaddr);
        group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group), 0);

        test::FakeClock clock(kNow);
        DatagramServer server(clock);
        server.Serve(std::move(fd));
        QCOMPARE(server.State(), ListenerState::Listening);
        const quint16 port = server.LocalPort();

        UniqueFd client(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(client.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        in_addr loopback{htonl(INADDR_LOOPBACK)};
        setsockopt(client.Get(), IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        sockaddr_in from{}, dest{};
        from.sin_family = dest.sin_family = AF_INET;
        from.sin_addr = loopback;
        QCOMPARE(bind(client.Get(), reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
        dest.sin_port = htons(port);
        QCOMPARE(inet_pton(AF_INET, to.constData(), &dest.sin_addr), 1);
        QCOMPARE(sendto(client.Get(), "?", 1, 0, reinterpret_cast<sockaddr *>(&dest), sizeof dest), 1);

        const UniqueFd control = Client(AF_INET, port);
        Send(control);
        QVERIFY(!AwaitReply(control).isEmpty());
        QCOMPARE(Waiting(client), answered ? 1 : 0);
        QCOMPARE(server.Counts().refused, answered ? 0u : 1u);
    }

    // The limits are wired in: one source is cut off after its burst while
    // another is answered, and a second later it is answered again.
    void sourceOverItsAllowanceGetsNothing()
    {
        test::FakeClock clock(kNow);
        DatagramServer server(clock);
        UseFakeMonotonic(server);
        server.SetPort(0);
        QVERIFY(server.Start());
        const UniqueFd flooder = Client(AF_INET, server.LocalPort());
        Send(flooder, 25);
        Settle(server.LocalPort()); // from ::1, another source
        QCOMPARE(Waiting(flooder), 10);
        QCOMPARE(server.Counts().limited, 15u);

        monoUsec_ += 1'000'000;
        Send(flooder, 12);
        Settle(server.LocalPort());
        QCOMPARE(Waiting(flooder), 10);
    }

    void stopClosesTheSocket()
    {
        test::FakeClock clock(kNow);
        DatagramServer server(clock);
        server.SetPort(0);
        QVERIFY(server.Start());
        const quint16 port = server.LocalPort();
        QSignalSpy changes(&server, &DatagramServer::StateChanged);
        server.Stop();
        QCOMPARE(server.State(), ListenerState::NotListening);
        QCOMPARE(changes.size(), 1);
        // The port is free again: another socket may take it.
        const UniqueFd other(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        QCOMPARE(bind(other.Get(), reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        // Not configured: Start does nothing.
        DatagramServer idle(clock);
        QVERIFY(!idle.Start());
        QCOMPARE(idle.State(), ListenerState::NotListening);
    }

    // From here on this process may not bind ports below the unprivileged
    // start, so the server has to ask its opener.
    void openerAnswers_data()
    {
        QTest::addColumn<bool>("withOpener");
        QTest::addColumn<int>("fail");
        QTest::addColumn<QString>("note"); // empty: served
        QTest::newRow("opener gives a socket") << true << 0 << QString();
        QTest::newRow("opener refuses")
            << true << EACCES << "not served (refused org.example.serve-daytime)";
        QTest::newRow("nobody to ask") << true << EPERM << "not served (not permitted)";
        QTest::newRow("port in use") << true << EADDRINUSE << "not served (in use by another program)";
        QTest::newRow("no opener") << false << 0 << "not served (not permitted)";
    }
    void openerAnswers()
    {
        QFETCH(bool, withOpener);
        QFETCH(int, fail);
        QFETCH(QString, note);
        const int start = UnprivilegedPortStart();
        if (start <= 1 || !DropBindRight())
            QSKIP("cannot take away the right to bind low ports here");
        const quint16 port = quint16(start - 1);
        test::FakeClock clock(kNow);
        FakeDatagramOpener opener;
        opener.fail = fail;
        DatagramServer server(clock);
        server.SetPort(port);
        server.SetOpener(withOpener ? &opener : nullptr);

        QCOMPARE(server.Start(), note.isEmpty());
        QCOMPARE(opener.ports, withOpener ? QList<quint16>{port} : QList<quint16>{});
        if (!note.isEmpty()) {
            QCOMPARE(server.State(), ListenerState::NotListening);
            QVERIFY(server.Error());
            QCOMPARE(DatagramTroubleText(server.LocalPort(), server.Error(), server.OpenerRefusal()),
                     QStringLiteral("UDP port %1 %2").arg(port).arg(note));
            return;
        }
        // The socket handed over is the one served.
        const UniqueFd client = Client(AF_INET6, server.LocalPort());
        Send(client);
        QCOMPARE(AwaitReply(client), Text(kNow));
    }

    // Stopped before the opener answered: the socket that comes is closed,
    // not served.
    void answerAfterStopIsClosed()
    {
        const int start = UnprivilegedPortStart();
        if (start <= 1 || !DropBindRight())
            QSKIP("cannot take away the right to bind low ports here");
        test::FakeClock clock(kNow);
        FakeDatagramOpener opener;
        opener.deferred = true;
        DatagramServer server(clock);
        server.SetPort(quint16(start - 1));
        server.SetOpener(&opener);
        QVERIFY(!server.Start());
        QCOMPARE(server.State(), ListenerState::Opening);
        server.Stop();
        opener.Answer();
        QCOMPARE(server.State(), ListenerState::NotListening);
        QCOMPARE(fcntl(opener.handedFd, F_GETFD), -1); // closed
        // A new Start asks again, and this answer is taken.
        QVERIFY(!server.Start());
        opener.Answer();
        QCOMPARE(server.State(), ListenerState::Listening);
    }

    // The application serves UDP while TCP listens; when TCP is served and UDP
    // is not, the tip and the start line say so, without a box.
    void appTiesUdpToTheListener_data()
    {
        QTest::addColumn<bool>("tcpTaken");
        QTest::addColumn<bool>("udpTaken");
        QTest::addColumn<ListenerState>("udp");
        QTest::addColumn<bool>("noted");
        QTest::newRow("both served") << false << false << ListenerState::Listening << false;
        QTest::newRow("UDP held elsewhere: said") << false << true << ListenerState::NotListening << true;
        QTest::newRow("TCP held elsewhere: UDP not opened")
            << true << false << ListenerState::NotListening << false;
    }
    void appTiesUdpToTheListener()
    {
        QFETCH(bool, tcpTaken);
        QFETCH(bool, udpTaken);
        QFETCH(ListenerState, udp);
        QFETCH(bool, noted);
        const UniqueFd tcpHolder(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const UniqueFd udpHolder(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        QCOMPARE(bind(tcpHolder.Get(), reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
        QCOMPARE(listen(tcpHolder.Get(), 1), 0);
        QCOMPARE(bind(udpHolder.Get(), reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
        const quint16 udpPort = udpTaken ? BoundPort(udpHolder.Get()) : 0;

        test::MemoryStore store;
        test::RecordingAutoStart autostart;
        test::FakeClock clock(kNow);
        test::FakeWalk walk;
        store.Seed(QStringLiteral("bellwarden"), QStringLiteral("ActAsServer"), QStringLiteral("1"));
        store.Seed(QStringLiteral("bellwarden"), QStringLiteral("ActAsClient"), QStringLiteral("0"));
        mdlOptions options(store, autostart,
                           ProgramIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        app.SetPorts(tcpTaken ? BoundPort(tcpHolder.Get()) : 0, udpPort);
        test::RecordingTrayIcon tray;
        app.ReportTo(&tray, nullptr, nullptr);
        QStringList lines;
        app.SetStartLineSink([&](const QString &line) { lines << line; });
        Shell shell;
        shell.tray = &tray;

        app.Start(shell);
        QCOMPARE(app.Datagrams().State(), udp);
        QCOMPARE(bool(app.Datagrams().Error()), noted); // failed, not merely stopped
        const QString note =
            QStringLiteral("UDP port %1 not served (in use by another program)").arg(udpPort);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].endsWith(QStringLiteral("; client off; ") + note), noted);
        // The tip: the walk's line, what is served over TCP, then UDP's trouble.
        const auto tipFor = [&](ListenerState tcp, bool withNote) {
            return QStringLiteral("Bellwarden\n") + ListenerTipLine(tcp) +
                (withNote ? QStringLiteral("\n") + note : QString());
        };
        QCOMPARE(tray.tip, tipFor(app.Server().State(), noted));
        QCOMPARE(shell.steps, tcpTaken ? QStringList{QStringLiteral("box")} : QStringList{});
        if (tcpTaken)
            return;

        // Stop: both close, and the note goes with the listener.
        app.Listener().Stop();
        app.FollowListener();
        QCOMPARE(app.Datagrams().State(), ListenerState::NotListening);
        // A deliberate Stop reads as stopped, not as a failure to serve.
        QCOMPARE(tray.tip, QStringLiteral("Bellwarden\nPort 13 server stopped"));
        // Start: both again.
        QVERIFY(app.Listener().Listen());
        app.FollowListener();
        QCOMPARE(app.Datagrams().State(), udp);
        QCOMPARE(bool(app.Datagrams().Error()), noted); // failed, not merely stopped
        QCOMPARE(tray.tip, tipFor(ListenerState::Listening, noted));
        QCOMPARE(lines.size(), 1); // the start line is told once
        QVERIFY(shell.steps.isEmpty());
    }
};

QTEST_MAIN(TestDatagramServer)
#include "tst_datagram_server.moc"

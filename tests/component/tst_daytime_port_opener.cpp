// When the program may not bind a privileged port itself, the listener asks
// the port opener for a listening socket. The test drops its own right to
// bind such ports (only for this process) so the own bind fails for real.
#include "net/DaytimeServer.h"
#include "BindRight.h"
#include "net/PortOpener.h"
#include "core/ListenerText.h"
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "app/BellwardenApp.h"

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

using test::DropBindRight;
using test::UnprivilegedPortStart;

// Stands in for the privileged service: opens its listener on a free port
// (or fails as told) and records what it was asked. It answers at once, or
// holds the answer until the test lets it go (a password prompt).
class FakeOpener final : public PortOpener {
public:
    int fail = 0; // errno to report, 0 to succeed
    bool deferred = false;
    QList<quint16> ports;
    QList<int> backlogs;
    quint16 openedPort = 0;
    QList<Opened> waiting;

    void OpenListener(quint16 port, int backlog, Opened done) override
    {
        ports << port;
        backlogs << backlog;
        if (deferred)
            waiting << std::move(done);
        else
            done(Open());
    }
    const char *RefusalName() const override { return "org.example.serve"; }

    // Lets the oldest held request have its answer.
    void Answer()
    {
        QVERIFY(!waiting.isEmpty());
        const Opened done = waiting.takeFirst();
        done(Open());
    }

private:
    FdOrError Open()
    {
        if (fail)
            return SysError{fail, SysOrigin::PortOpener};
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
            const SysError error{errno, SysOrigin::PortOpener};
            ::close(fd);
            return error;
        }
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        openedPort = ntohs(addr.sin_port);
        return UniqueFd(fd);
    }
};

// True when something accepts connections on the loopback port.
bool Accepting(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// The window's steps of start-up, as the application reports them.
struct RecordingShell final : StartupShell {
    QStringList steps;
    void ShowHostIdentity() override {}
    void ShowListenerState(ListenerState state) override
    {
        steps << QStringLiteral("state %1").arg(int(state));
    }
    void ListenFailed() override { steps << QStringLiteral("failed"); }
    void SetHelpFile(const QString &) override {}
    void AddTrayIcon() override { steps << QStringLiteral("tray"); }
    void HideToTrayAtStart() override {}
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
        QTest::newRow("nobody to ask") << true << EPERM << false << EPERM;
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
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                char buf[64];
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    got.append(buf, int(n));
                return n == 0;
            }(),
            15000);
        ::close(fd);
        QCOMPARE(got, QByteArray("Sat Jan 1 12:00:00 2000"));
    }

    // The answer comes later: the listener is opening until then, the loop
    // runs on, and the answer is reported once, as a state change.
    void answerComesLater_data()
    {
        QTest::addColumn<int>("openerFails");
        QTest::addColumn<QString>("failureLine"); // the failure box's second line
        QTest::newRow("granted") << 0 << QString();
        QTest::newRow("refused")
            << EACCES
            << QStringLiteral("This user was refused org.example.serve, the right to serve the port.");
        QTest::newRow("no service")
            << EPERM
            << QStringLiteral(
                   "This user may not open ports below 1024, and the privileged service that opens "
                   "them is not available.");
        QTest::newRow("port in use") << EADDRINUSE
                                     << QStringLiteral("The port is in use by another program.");
    }
    void answerComesLater()
    {
        QFETCH(int, openerFails);
        QFETCH(QString, failureLine);
        test::FakeClock clock;
        FakeOpener opener;
        opener.deferred = true;
        opener.fail = openerFails;
        DaytimeServer server(clock);
        server.SetPort(privilegedPort_);
        server.SetPortOpener(&opener);
        QList<ListenerState> changes;
        connect(&server, &DaytimeServer::StateChanged, this, [&](ListenerState s) { changes << s; });

        QVERIFY(!server.Start());
        QCOMPARE(server.State(), ListenerState::Opening);
        QVERIFY(server.IsOpening());
        QVERIFY(!server.ListenError()); // nothing failed (yet)
        QCoreApplication::processEvents();
        QCOMPARE(changes, QList<ListenerState>{ListenerState::Opening});

        opener.Answer();
        const bool granted = openerFails == 0;
        QCOMPARE(changes,
                 (QList<ListenerState>{ListenerState::Opening,
                                       granted ? ListenerState::Listening : ListenerState::NotListening}));
        QCOMPARE(server.State(), changes.last());
        QVERIFY(!server.IsOpening());
        QCOMPARE(server.IsListening(), granted);
        QCOMPARE(server.ListenError().code, openerFails);
        if (granted) {
            QCOMPARE(server.LocalPort(), opener.openedPort);
            QVERIFY(Accepting(opener.openedPort));
        } else {
            QCOMPARE(ListenFailureText(server.LocalPort(), server.ListenError(), server.OpenerRefusal()),
                     QStringLiteral("Unable to listen on port %1\n").arg(privilegedPort_) + failureLine);
        }
    }

    // Start/Stop while the port is being opened: one request at a time, and
    // an answer nobody wants any more is closed, not served and not leaked.
    void stopAndStartWhileOpening()
    {
        test::FakeClock clock;
        FakeOpener opener;
        opener.deferred = true;
        DaytimeServer server(clock);
        server.SetPort(privilegedPort_);
        server.SetPortOpener(&opener);
        QList<ListenerState> changes;
        connect(&server, &DaytimeServer::StateChanged, this, [&](ListenerState s) { changes << s; });

        QVERIFY(!server.Start());
        server.Stop();
        QCOMPARE(server.State(), ListenerState::NotListening);
        QVERIFY(!server.IsOpening());
        QVERIFY(!server.Listen()); // the request under way serves again
        QCOMPARE(server.State(), ListenerState::Opening);
        QCOMPARE(opener.ports.size(), 1);
        opener.Answer();
        QCOMPARE(changes,
                 (QList<ListenerState>{ListenerState::Opening, ListenerState::NotListening,
                                       ListenerState::Opening, ListenerState::Listening}));
        QVERIFY(server.IsListening());

        // Stopped for good before the answer: the descriptor is closed.
        server.Stop();
        QVERIFY(!server.Listen());
        server.Stop();
        changes.clear();
        opener.Answer();
        QVERIFY(changes.isEmpty());
        QCOMPARE(server.State(), ListenerState::NotListening);
        QVERIFY(!server.IsListening());
        QVERIFY(!Accepting(opener.openedPort));
    }

    // Start-up does not wait for the answer: the tray comes first, then the
    // answer is shown (with the failure box when refused), and the start
    // line is told once, with the answer in it.
    void startUpGoesOnWhileOpening_data()
    {
        QTest::addColumn<int>("openerFails");
        QTest::addColumn<QStringList>("afterAnswer");
        QTest::addColumn<QString>("serving");
        QTest::newRow("granted")
            << 0 << QStringList{QStringLiteral("state %1").arg(int(ListenerState::Listening))}
            << "serving port 13";
        QTest::newRow("refused")
            << EACCES
            << QStringList{QStringLiteral("failed"),
                           QStringLiteral("state %1").arg(int(ListenerState::NotListening))}
            << "not serving port 13 (refused org.example.serve)";
    }
    void startUpGoesOnWhileOpening()
    {
        QFETCH(int, openerFails);
        QFETCH(QStringList, afterAnswer);
        QFETCH(QString, serving);
        test::MemoryStore store;
        test::RecordingAutoStart autostart;
        test::FakeClock clock;
        test::FakeWalk walk;
        const QString exe = QStringLiteral("bellwarden");
        store.Seed(exe, QStringLiteral("ActAsServer"), QStringLiteral("1"));
        store.Seed(exe, QStringLiteral("ActAsClient"), QStringLiteral("0"));
        mdlOptions options(store, autostart, ProgramIdentity{exe, QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        FakeOpener opener;
        opener.deferred = true;
        opener.fail = openerFails;
        app.SetPorts(privilegedPort_);
        app.SetOpeners(&opener, nullptr);
        QStringList lines;
        app.SetStartLineSink([&](const QString &line) { lines << line; });
        RecordingShell shell;

        app.Start(shell);
        QCOMPARE(shell.steps,
                 (QStringList{QStringLiteral("state %1").arg(int(ListenerState::Opening)),
                              QStringLiteral("tray")}));
        QVERIFY(lines.isEmpty()); // the listener's outcome is not known yet
        shell.steps.clear();
        opener.Answer();
        QCOMPARE(shell.steps, afterAnswer);
        QCOMPARE(lines, QStringList{QStringLiteral("bellwarden: no display; %1; client off").arg(serving)});

        // A later Start/Stop's answer is shown too, but the line is not told again.
        app.Listener().Stop();
        QVERIFY(!app.Listener().Listen());
        shell.steps.clear();
        opener.Answer();
        QCOMPARE(shell.steps, afterAnswer);
        QCOMPARE(lines.size(), 1);
    }

    // The listener goes before the answer comes: the answer is closed.
    void answerAfterTheServerWent()
    {
        test::FakeClock clock;
        FakeOpener opener;
        opener.deferred = true;
        {
            DaytimeServer server(clock);
            server.SetPort(privilegedPort_);
            server.SetPortOpener(&opener);
            QVERIFY(!server.Start());
        }
        opener.Answer();
        QVERIFY(opener.openedPort != 0);
        QVERIFY(!Accepting(opener.openedPort));
    }
};

QTEST_GUILESS_MAIN(TestDaytimePortOpener)
#include "tst_daytime_port_opener.moc"

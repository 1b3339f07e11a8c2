// The program's client of bellwarden-privd against a stand-in service on a
// private bus (its own dbus-daemon): how answers and failures read to the
// program, that answers never come before the call returned, and that the
// listener handed over is the caller's own copy.
#include "platform/PrivilegedService.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using bw::PrivilegedService;
using Result = PrivilegedService::ClockResult;
using Outcome = PrivilegedService::ClockOutcome;

// Drives the client over a real message bus: a daemon started for the run carries calls to a fake
// object in this same process, which records each one and answers with success or with the error a
// test has set. The fake's slots run in the thread that also runs the tests, so a wait has to keep
// the event loop going or the call would never be answered. WaitFor and ListenAndWait do that and
// turn callbacks into return values. Around each test, init clears the error and the call count
// and takes the service's bus name, and cleanup gives the name up.
Q_DECLARE_METATYPE(PrivilegedService::ClockResult)

// How the client says it got no socket: the port opener's own answer.
static bw::SysError Refused(int code)
{
    return {code, bw::SysOrigin::PortOpener};
}

// Answers as the test says: an error name and text, or success.
class FakePrivileged : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bellwarden.Privileged1")
public:
    // While errorName is empty the fake answers with success; a test sets both before it makes its
    // call.
    QString errorName, errorText;
    QString method; // the last one called
    // Holds the instant of a step or the offset of a slew, and 0 after a socket call.
    qint64 usec = 0;
    bool interactive = false;
    bool promptAllowed = false; // the message's own flag for polkit's agent
    QString server;
    int calls = 0;
    // Borrowed: the test that puts a socket here closes it and sets the field back to -1.
    int listener = -1;

public slots:
    void SetTime(qlonglong usecUtc, bool isInteractive)
    {
        // Passes an empty server on purpose, so a name left from an earlier call cannot pass for
        // this one's.
        Took(QStringLiteral("SetTime"), usecUtc, isInteractive, {});
    }
    void SetTimeFrom(qlonglong usecUtc, bool isInteractive, const QString &from)
    {
        Took(QStringLiteral("SetTimeFrom"), usecUtc, isInteractive, from);
    }
    void SlewTime(qlonglong offsetUsec) { Took(QStringLiteral("SlewTime"), offsetUsec, false, {}); }
    QDBusUnixFileDescriptor OpenDaytimeListener()
    {
        Took(QStringLiteral("OpenDaytimeListener"), 0, false, {});
        // QDBusUnixFileDescriptor duplicates the number it is given, so the test's own descriptor
        // stays open and remains the test's to close.
        return QDBusUnixFileDescriptor(listener);
    }
    QDBusUnixFileDescriptor OpenDaytimeDatagram()
    {
        Took(QStringLiteral("OpenDaytimeDatagram"), 0, false, {});
        return QDBusUnixFileDescriptor(listener);
    }

private:
    // Common body of the slots. message() and sendErrorReply() come from QDBusContext and work
    // only during a call that arrived over the bus, so this must not be called directly by a test.
    // Once an error reply is sent, QtDBus ignores the value the slot returns.
    void Took(const QString &name, qint64 value, bool isInteractive, const QString &from)
    {
        ++calls;
        method = name;
        usec = value;
        interactive = isInteractive;
        promptAllowed = message().isInteractiveAuthorizationAllowed();
        server = from;
        if (!errorName.isEmpty())
            sendErrorReply(errorName, errorText);
    }
};

class TestPrivilegedService : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these by name: initTestCase and cleanupTestCase run once, init and cleanup
    // around each test function and each data row, and a function ending in _data fills the table
    // for its namesake.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void outcomeOfErrors_data();
    void outcomeOfErrors();
    void stepAccepted();
    void changeCalls_data();
    void changeCalls();
    void stepRefused();
    void noServiceOnTheBus();
    void noBusAtAll();
    void answerDroppedWithTheClient();
    void listenerIsTheCallersCopy();
    void datagramIsTheCallersCopy();
    void listenerRefused_data();
    void listenerRefused();

private:
    Outcome StepAndWait(PrivilegedService &client, qint64 usec, bool interactive,
                        const QString &server = {});
    Outcome WaitFor(const std::function<void(PrivilegedService::StepDone)> &call);
    bw::FdOrError ListenAndWait(PrivilegedService &client, bool datagram = false);

    QProcess daemon_;
    QString address_;
    // The server connection holds a pointer to it, so it has to live until cleanupTestCase has
    // disconnected.
    FakePrivileged fake_;
};

void TestPrivilegedService::initTestCase()
{
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon the very process that daemon_ started, so terminate() reaches it;
    // --print-address=1 writes the address to its stdout, where it is read below.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.start();
    // A skip in initTestCase skips all the tests, since they have no bus to run on.
    if (!daemon_.waitForStarted())
        QSKIP("dbus-daemon is not installed");
    // The address is one line and may arrive in pieces. 30 s without new output fails the test
    // instead of hanging it.
    while (!daemon_.canReadLine())
        QVERIFY(daemon_.waitForReadyRead(30000));
    address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
    // QtDBus keeps connections by name, so init and cleanup find this one again as "server". The
    // tests use a second one, "client", so that calls really travel through the daemon.
    QDBusConnection server = QDBusConnection::connectToBus(address_, QStringLiteral("server"));
    QVERIFY(server.isConnected());
    QVERIFY(server.registerObject(QLatin1String(PrivilegedService::kPath), &fake_,
                                  QDBusConnection::ExportAllSlots));
}

void TestPrivilegedService::cleanupTestCase()
{
    // Connections go first and the daemon after them, so that neither loses its bus while still in
    // use.
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    daemon_.terminate();
    daemon_.waitForFinished();
}

void TestPrivilegedService::init()
{
    fake_.errorName.clear();
    fake_.errorText.clear();
    fake_.calls = 0;
    // The object stays registered for the whole run; only the name comes and goes, which is enough
    // to make the service appear and vanish.
    QVERIFY(QDBusConnection(QStringLiteral("server"))
                .registerService(QLatin1String(PrivilegedService::kService)));
}

void TestPrivilegedService::cleanup()
{
    QDBusConnection(QStringLiteral("server")).unregisterService(QLatin1String(PrivilegedService::kService));
}

// Starts the call and runs the event loop until its callback has been reached. With no answer in
// 60 s, or one that came from inside the call itself, it returns Failed with error -1, which no
// caller here expects, so the comparison in the test fails.
Outcome TestPrivilegedService::WaitFor(const std::function<void(PrivilegedService::StepDone)> &call)
{
    bool returned = false, early = false, answered = false;
    Outcome got;
    call([&](const Outcome &o) {
        // returned is still false while the call is on the stack, which is how a callback run from
        // inside it is noticed.
        early = !returned;
        answered = true;
        got = o;
    });
    returned = true;
    if (!QTest::qWaitFor([&] { return answered; }, 60000))
        qWarning("no answer");
    if (early)
        qWarning("the answer came before the call returned");
    return answered && !early ? got : Outcome{Result::Failed, -1, QStringLiteral("test: no proper answer")};
}

Outcome TestPrivilegedService::StepAndWait(PrivilegedService &client, qint64 usec, bool interactive,
                                           const QString &server)
{
    return WaitFor([&](PrivilegedService::StepDone done) {
        client.SetTime(usec, interactive, server, std::move(done));
    });
}

bw::FdOrError TestPrivilegedService::ListenAndWait(PrivilegedService &client, bool datagram)
{
    // Empty means no answer yet, which keeps waiting apart from an answer that is itself an error.
    std::optional<bw::FdOrError> got;
    auto done = [&](bw::FdOrError answer) { got.emplace(std::move(answer)); };
    if (datagram)
        client.OpenDatagram(done);
    else
        client.OpenListener(done);
    // A timeout is reported with ETIMEDOUT and origin None; the tests that expect an error look
    // for other codes from the port opener, so it cannot pass for a refusal.
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 60000))
        return bw::SysError{ETIMEDOUT, bw::SysOrigin::None};
    return std::move(*got);
}

void TestPrivilegedService::outcomeOfErrors_data()
{
    QTest::addColumn<QString>("name");
    // A column of this type needs the metatype declared at the top.
    QTest::addColumn<Result>("result");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detailHas");
    // In the detail column "said" means the service's own text was passed on, as the test hands in
    // "what the service said"; other words show that the client put its own explanation in its
    // place.
    const QString prefix = QStringLiteral("org.bellwarden.Privileged1.Error.");
    QTest::newRow("not authorised") << prefix + "NotAuthorized" << Result::NotAuthorized << 0 << "said";
    QTest::newRow("step too large") << prefix + "StepTooLarge" << Result::StepTooLarge << 0 << "said";
    QTest::newRow("implausible") << prefix + "Implausible" << Result::Implausible << 0 << "said";
    QTest::newRow("rate limited") << prefix + "RateLimited" << Result::RateLimited << 0 << "said";
    QTest::newRow("no value the service takes") << prefix + "Invalid" << Result::Invalid << 0 << "said";
    QTest::newRow("busy") << prefix + "Busy" << Result::Busy << 0 << "said";
    QTest::newRow("allowance spent") << prefix + "BudgetSpent" << Result::BudgetSpent << 0 << "said";
    QTest::newRow("polkit or the bus failed")
        << prefix + "Unavailable" << Result::Unavailable << 0 << "said";
    // A name under the service's prefix that the client has no result for still gives an outcome:
    // Failed, with the text kept.
    QTest::newRow("a refusal this client does not know")
        << prefix + "Later" << Result::Failed << 0 << "said";
    // The bus error carries no errno; the client supplies EPERM for having nobody to ask.
    QTest::newRow("service not installed") << "org.freedesktop.DBus.Error.ServiceUnknown"
                                           << Result::NotPermitted << EPERM << "org.bellwarden.Privileged1";
    QTest::newRow("bus policy not installed")
        << "org.freedesktop.DBus.Error.AccessDenied" << Result::NotPermitted << EPERM << "not available";
    // A service that could not be started or did not answer reads as Unavailable with error 0,
    // unlike one that is not there at all.
    QTest::newRow("service failed to start") << "org.freedesktop.DBus.Error.Spawn.ChildExited"
                                             << Result::Unavailable << 0 << "could not be started";
    QTest::newRow("no answer in time")
        << "org.freedesktop.DBus.Error.NoReply" << Result::Unavailable << 0 << "did not answer";
    QTest::newRow("bus gone") << "org.freedesktop.DBus.Error.Disconnected" << Result::Unavailable << 0
                              << "did not answer";
    // System.Error names end in the name of an errno, and its number comes back in error: EINVAL,
    // EPERM and EACCES have results of their own, while EIO falls to Failed.
    QTest::newRow("clock refused the value")
        << "System.Error.EINVAL" << Result::Invalid << EINVAL << "said";
    // The service is there and allowed the call: the kernel refused it the
    // act, which no installing mends.
    QTest::newRow("clock refused the service")
        << "System.Error.EPERM" << Result::Forbidden << EPERM << "said";
    QTest::newRow("clock refused the service access")
        << "System.Error.EACCES" << Result::Forbidden << EACCES << "said";
    // EACCES, where the other two NotPermitted rows give EPERM.
    QTest::newRow("bus refused authentication")
        << "org.freedesktop.DBus.Error.AuthFailed" << Result::NotPermitted << EACCES << "said";
    QTest::newRow("other system error") << "System.Error.EIO" << Result::Failed << EIO << "said";
}

void TestPrivilegedService::outcomeOfErrors()
{
    QFETCH(QString, name);
    QFETCH(Result, result);
    QFETCH(int, error);
    QFETCH(QString, detailHas);
    // The translation is a static function, so the rows are checked without a call on the bus.
    const Outcome o = PrivilegedService::OutcomeOf(name, QStringLiteral("what the service said"));
    QCOMPARE(o.result, result);
    QCOMPARE(o.error, error);
    QVERIFY2(o.detail.contains(detailHas), qPrintable(o.detail));
}

void TestPrivilegedService::stepAccepted()
{
    // connectToBus returns the existing connection when the name is already in use, so the tests
    // share one "client" connection.
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    // The value ends in 567 microseconds, so a client that rounded to milliseconds would be
    // caught. The fake only records it; no clock is set.
    const qint64 usec = QDateTime::currentMSecsSinceEpoch() * 1000 + 1234567;
    for (bool interactive : {false, true}) {
        const Outcome o = StepAndWait(client, usec, interactive);
        QCOMPARE(o.result, Result::Ok);
        QCOMPARE(fake_.usec, usec);
        QCOMPARE(fake_.interactive, interactive);
    }
    // init set the count to 0, so 2 means that each step was sent exactly once.
    QCOMPARE(fake_.calls, 2);
}

// Which method each call reaches, with what, and whether polkit's agent may
// prompt: only when the caller says the user asked.
void TestPrivilegedService::changeCalls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("method");
    QTest::newRow("step, scheduled, no server") << "step" << false << ""
                                                << "SetTime";
    QTest::newRow("step, scheduled, from a server") << "step" << false << "time.example"
                                                    << "SetTimeFrom";
    QTest::newRow("step, the user asked, from a server") << "step" << true << "time.example"
                                                         << "SetTimeFrom";
    QTest::newRow("slew") << "slew" << false << ""
                          << "SlewTime";
}

void TestPrivilegedService::changeCalls()
{
    QFETCH(QString, kind);
    QFETCH(bool, interactive);
    QFETCH(QString, server);
    QFETCH(QString, method);
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    // A slew carries a signed offset, here 0.37 s backwards, and a step an absolute instant in
    // microseconds since 1970; the sign has to reach the fake unchanged.
    const qint64 value = kind == QLatin1String("slew") ? -370000
                                                       : QDateTime::currentMSecsSinceEpoch() * 1000;
    const Outcome o = WaitFor([&](PrivilegedService::StepDone done) {
        if (kind == QLatin1String("slew"))
            client.SlewTime(bw::ClockStep::Forward(value), std::move(done));
        else
            client.SetTime(value, interactive, server, std::move(done));
    });
    QCOMPARE(o.result, Result::Ok);
    QCOMPARE(fake_.method, method);
    QCOMPARE(fake_.usec, value);
    QCOMPARE(fake_.interactive, interactive);
    // Checked apart from the argument because the flag travels in the message itself. SlewTime has
    // no such argument and the fake records false for it, so for a slew only this line tells
    // anything.
    QCOMPARE(fake_.promptAllowed, interactive);
    QCOMPARE(fake_.server, server);
}

void TestPrivilegedService::stepRefused()
{
    fake_.errorName = QStringLiteral("org.bellwarden.Privileged1.Error.StepTooLarge");
    fake_.errorText = QStringLiteral(
        "A step of more than 1000 s needs the action org.bellwarden.set-time-large");
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    // An instant 1 microsecond after 1970 will do, since the fake gives the prepared error
    // whatever the value.
    const Outcome o = StepAndWait(client, 1, false);
    QCOMPARE(o.result, Result::StepTooLarge);
    QCOMPARE(o.detail, fake_.errorText);
}

void TestPrivilegedService::noServiceOnTheBus()
{
    // Qt Test runs cleanup again after this test; giving up a name no longer held just returns
    // false.
    cleanup(); // the name is gone: as if the service were not installed
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    const Outcome o = StepAndWait(client, 1, false);
    QCOMPARE(o.result, Result::NotPermitted);
    QVERIFY2(o.detail.contains(QLatin1String("not available")), qPrintable(o.detail));
    QCOMPARE(ListenAndWait(client).Error(), Refused(EPERM)); // nobody to ask, not a refusal
    // The refusal came from the bus; no call reached the fake.
    QCOMPARE(fake_.calls, 0);
}

void TestPrivilegedService::noBusAtAll()
{
    // Needs a connection name of its own: "client" would return the working connection and the bad
    // address would never be tried.
    PrivilegedService client(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                           QStringLiteral("nobus")));
    // Even with no bus the answer has to come through the event loop, since WaitFor turns one
    // given inside the call into Failed.
    const Outcome o = StepAndWait(client, 1, false);
    QCOMPARE(o.result, Result::NotPermitted);
    QVERIFY2(o.detail.contains(QLatin1String("No system bus")), qPrintable(o.detail));
    QCOMPARE(WaitFor([&](PrivilegedService::StepDone done) {
                 client.SlewTime(bw::ClockStep::Forward(1), std::move(done));
             }).result,
             Result::NotPermitted);
    QCOMPARE(ListenAndWait(client).Error(), Refused(EPERM));
    QCOMPARE(ListenAndWait(client, true).Error(), Refused(EPERM));
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

void TestPrivilegedService::answerDroppedWithTheClient()
{
    bool answered = false;
    {
        // The client is gone at the end of this block, before the event loop has run, so both
        // answers are still outstanding when it dies.
        PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
        client.SetTime(1, false, [&](const Outcome &) { answered = true; });
        client.OpenListener([&](bw::FdOrError) { answered = true; });
    }
    // The stand-in answers both; nobody is left to hear it. A later answer
    // on the same connection comes after theirs.
    PrivilegedService later(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    QCOMPARE(StepAndWait(later, 1, false).result, Result::Ok);
    // Three calls show that the first two did reach the fake; without this, answered staying false
    // would prove nothing.
    QCOMPARE(fake_.calls, 3);
    QVERIFY(!answered);
}

void TestPrivilegedService::listenerIsTheCallersCopy()
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(sock >= 0);
    // The port stays 0, so the kernel picks a free one and the test needs no special rights.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    QCOMPARE(listen(sock, 4), 0);
    fake_.listener = sock;
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    bw::FdOrError answer = ListenAndWait(client);
    // Closed before the copy is examined: had the client handed over this same descriptor, the
    // getsockopt below would fail.
    close(sock);
    fake_.listener = -1;
    QVERIFY2(answer.HasFd(), qPrintable(QString::number(answer.Error().code)));
    const bw::UniqueFd copy = answer.TakeFd();
    const int fd = copy.Get();
    // Still open and listening after the reply and the original are gone.
    int listening = 0;
    socklen_t len = sizeof listening;
    QCOMPARE(getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len), 0);
    QCOMPARE(listening, 1);
    // Close-on-exec belongs to a descriptor, not to the socket behind it, so it does not travel
    // with the one sent and must have been set on the receiving side.
    QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

void TestPrivilegedService::datagramIsTheCallersCopy()
{
    // Left unbound, because only the type and the flags are looked at.
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(sock >= 0);
    fake_.listener = sock;
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    bw::FdOrError answer = ListenAndWait(client, true);
    close(sock);
    fake_.listener = -1;
    QVERIFY2(answer.HasFd(), qPrintable(QString::number(answer.Error().code)));
    const bw::UniqueFd copy = answer.TakeFd();
    const int fd = copy.Get();
    QCOMPARE(fake_.method, QStringLiteral("OpenDaytimeDatagram"));
    int type = 0;
    socklen_t len = sizeof type;
    QCOMPARE(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len), 0);
    QCOMPARE(type, SOCK_DGRAM);
    QVERIFY(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Unlike close-on-exec, O_NONBLOCK belongs to the open socket that all its duplicates share,
    // so what was set at creation shows here.
    QVERIFY(fcntl(fd, F_GETFL) & O_NONBLOCK);
}

void TestPrivilegedService::listenerRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("not authorised") << "org.bellwarden.Privileged1.Error.NotAuthorized" << EACCES;
    QTest::newRow("port taken") << "System.Error.EADDRINUSE" << EADDRINUSE;
    QTest::newRow("service missing") << "org.freedesktop.DBus.Error.ServiceUnknown" << EPERM;
    // A refused socket is told by its code alone, so Unavailable, which has error 0 in the clock
    // table, needs a number here.
    QTest::newRow("polkit failed") << "org.bellwarden.Privileged1.Error.Unavailable" << EPERM;
    QTest::newRow("too many calls") << "org.bellwarden.Privileged1.Error.Busy" << EBUSY;
    QTest::newRow("out of descriptors") << "System.Error.EMFILE" << EMFILE;
}

void TestPrivilegedService::listenerRefused()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    fake_.errorName = name;
    fake_.errorText = QStringLiteral("no");
    PrivilegedService client(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    // The port opener's own refusal, not the system's answer to a bind.
    QCOMPARE(ListenAndWait(client).Error(), Refused(expected));
    // The datagram call must translate each error just as the listener call does.
    QCOMPARE(ListenAndWait(client, true).Error(), Refused(expected));
}

// Creates a QCoreApplication, which gives QtDBus and the waits their event loop without needing a
// display. The moc output is included after it because classes with Q_OBJECT are defined in this
// source file.
QTEST_GUILESS_MAIN(TestPrivilegedService)
#include "tst_privileged_service.moc"

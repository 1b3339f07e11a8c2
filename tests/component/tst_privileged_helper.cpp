// The program's side of bellwarden-helper, against the real helper. The helper
// always runs inside `unshare -Urn`: a new user namespace, where the kernel
// refuses to set the clock, and a new network namespace, where port 13 is free.
// The one path where the helper "succeeds" at setting the clock also preloads
// a clock_settime that only records the instant.
#include "platform/PrivilegedHelper.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bw;

namespace {

const QString HelperPath = QStringLiteral(BW_HELPER_PATH);

QStringList InUserNamespace()
{
    return {QStringLiteral("unshare"), QStringLiteral("-Urn")};
}

// As above, with clock_settime replaced by one that logs to `log`.
QStringList WithRecordingClock(const QString &log)
{
    return InUserNamespace()
        + QStringList{QStringLiteral("env"), QStringLiteral("LD_PRELOAD=" BW_FAKE_SETTIME_SO),
                      QStringLiteral("BW_FAKE_SETTIME_LOG=") + log,
                      QStringLiteral("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0")};
}

timespec Now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool Alive(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

class TestPrivilegedHelper : public QObject {
    Q_OBJECT
    bool namespaces_ = false;
    QTemporaryDir tmp_;

    void RequireNamespaces()
    {
        if (!namespaces_)
            QSKIP("user namespaces are not available here (unshare -Urn failed)");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(HelperPath));
        QVERIFY(tmp_.isValid());
        QProcess p;
        p.start(QStringLiteral("unshare"), {QStringLiteral("-Urn"), QStringLiteral("true")});
        namespaces_ = p.waitForFinished() && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }

    void handsBackListenerOnPort13()
    {
        RequireNamespaces();
        PrivilegedHelper helper(HelperPath, InUserNamespace());
        QCOMPARE(helper.HelperPid(), -1); // started only when needed

        const int fd = helper.OpenListener(13, 16);
        QVERIFY2(fd >= 0, qPrintable(QString::number(fd)));
        // Dual-stack: [::] taking IPv4 clients too.
        sockaddr_in6 a{};
        socklen_t len = sizeof a;
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
        QCOMPARE(int(a.sin6_family), AF_INET6);
        QCOMPARE(ntohs(a.sin6_port), quint16(13));
        QVERIFY(IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr));
        int v6only = 1;
        len = sizeof v6only;
        QCOMPARE(::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &len), 0);
        QCOMPARE(v6only, 0);
        int listening = 0;
        len = sizeof listening;
        QCOMPARE(::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len), 0);
        QCOMPARE(listening, 1);
        // Programs the user starts from Bellwarden must not inherit port 13.
        QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);

        // The same helper serves again; its refusal (the port is held by the
        // listener above) reaches the caller as it is.
        const pid_t pid = helper.HelperPid();
        QVERIFY(Alive(pid));
        QCOMPARE(helper.OpenListener(13, 16), -EADDRINUSE);
        QCOMPARE(helper.HelperPid(), pid);
        ::close(fd);
    }

    void answers_data()
    {
        QTest::addColumn<bool>("listen");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("backlog");
        QTest::addColumn<qint64>("sec");
        QTest::addColumn<qint64>("nsec");
        QTest::addColumn<int>("result");

        const timespec now = Now();
        QTest::newRow("listen on 12") << true << 12 << 16 << qint64(0) << qint64(0) << -EINVAL;
        QTest::newRow("listen, backlog 0") << true << 13 << 0 << qint64(0) << qint64(0) << -EINVAL;
        QTest::newRow("listen, backlog above the largest")
            << true << 13 << 1000000 << qint64(0) << qint64(0) << 0; // a listener
        QTest::newRow("clock before 2000")
            << false << 0 << 0 << qint64(946684799) << qint64(0) << EINVAL;
        QTest::newRow("clock, nsec out of range")
            << false << 0 << 0 << qint64(now.tv_sec) << qint64(1000000000) << EINVAL;
        // A sound request the kernel refuses: the helper lacks the right.
        QTest::newRow("clock without the right")
            << false << 0 << 0 << qint64(now.tv_sec) << qint64(now.tv_nsec) << EPERM;
    }

    void answers()
    {
        RequireNamespaces();
        QFETCH(bool, listen);
        QFETCH(int, port);
        QFETCH(int, backlog);
        QFETCH(qint64, sec);
        QFETCH(qint64, nsec);
        QFETCH(int, result);

        PrivilegedHelper helper(HelperPath, InUserNamespace());
        timespec t{};
        t.tv_sec = time_t(sec);
        t.tv_nsec = long(nsec);
        if (listen) { // result 0: a listener
            const int fd = helper.OpenListener(quint16(port), backlog);
            QCOMPARE(fd >= 0 ? 0 : fd, result);
            if (fd >= 0)
                ::close(fd);
        } else {
            QCOMPARE(helper.SetClock(t), result);
        }
        QVERIFY(Alive(helper.HelperPid())); // a refusal does not end the helper either
    }

    void unreachableHelper_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("launcher");

        const QString plain = tmp_.filePath(QStringLiteral("not-executable"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QTest::newRow("no helper beside the program")
            << tmp_.filePath(QStringLiteral("bellwarden-helper")) << QStringList();
        QTest::newRow("helper not executable") << plain << QStringList();
        QTest::newRow("helper exits without answering")
            << HelperPath << QStringList{QStringLiteral("false")};
    }

    void unreachableHelper()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, launcher);
        PrivilegedHelper helper(path, launcher);
        QCOMPARE(helper.OpenListener(13, 16), -EACCES);
        QCOMPARE(helper.SetClock(Now()), EPERM);
        QCOMPARE(helper.HelperPid(), -1); // nothing left behind
    }

    void startsAgainAfterHelperDied()
    {
        RequireNamespaces();
        PrivilegedHelper helper(HelperPath, InUserNamespace());
        const int first = helper.OpenListener(13, 16);
        QVERIFY(first >= 0);
        const pid_t pid = helper.HelperPid();
        QCOMPARE(::kill(pid, SIGKILL), 0);

        // A new helper (in a new network namespace, so 13 is free again).
        const int second = helper.OpenListener(13, 16);
        QVERIFY2(second >= 0, qPrintable(QString::number(second)));
        QVERIFY(helper.HelperPid() > 0);
        QVERIFY(helper.HelperPid() != pid);
        ::close(first);
        ::close(second);
    }

    void helperEndsWithTheProgram()
    {
        RequireNamespaces();
        pid_t pid = -1;
        {
            PrivilegedHelper helper(HelperPath, InUserNamespace());
            QCOMPARE(helper.SetClock(Now()), EPERM);
            pid = helper.HelperPid();
            QVERIFY(Alive(pid));
        }
        // Ended and reaped: no helper, and no zombie, outlives its client.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(errno, ESRCH);
    }

    void clockSetter_data()
    {
        QTest::addColumn<int>("direct");       // what the program's own attempt returns
        QTest::addColumn<QString>("helper");   // "recording", "refusing" or "missing"
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("helperAsked");

        QTest::newRow("own attempt works") << 0 << "recording" << 0 << false;
        QTest::newRow("own attempt fails otherwise") << EINVAL << "recording" << EINVAL << false;
        QTest::newRow("EPERM, the helper sets it") << EPERM << "recording" << 0 << true;
        QTest::newRow("EACCES, the helper sets it") << EACCES << "recording" << 0 << true;
        QTest::newRow("EPERM, no helper") << EPERM << "missing" << EPERM << false;
        QTest::newRow("EACCES, no helper") << EACCES << "missing" << EACCES << false;
        QTest::newRow("EPERM, the helper is refused too") << EPERM << "refusing" << EPERM << true;
        // The caller hears its own error, not the helper's.
        QTest::newRow("EACCES, the helper is refused too") << EACCES << "refusing" << EACCES << true;
    }

    void clockSetter()
    {
        QFETCH(int, direct);
        QFETCH(QString, helper);
        QFETCH(int, result);
        QFETCH(bool, helperAsked);
        if (helper != QLatin1String("missing"))
            RequireNamespaces();

        const QString log = tmp_.filePath(QStringLiteral("settime-%1.log")
                                              .arg(QString::fromLatin1(QTest::currentDataTag()))
                                              .replace(QLatin1Char(' '), QLatin1Char('_')));
        QFile::remove(log);
        const bool missing = helper == QLatin1String("missing");
        PrivilegedHelper h(missing ? tmp_.filePath(QStringLiteral("none")) : HelperPath,
                           missing                               ? QStringList()
                               : helper == QLatin1String("recording") ? WithRecordingClock(log)
                                                                      : InUserNamespace());
        QList<timespec> ownAttempts;
        ClockSetter set = PrivilegedClockSetter(h, [&](const timespec &t) {
            ownAttempts << t;
            return direct;
        });

        timespec t = Now();
        t.tv_nsec = 123456789;
        QCOMPARE(set(t), result);
        QCOMPARE(ownAttempts.size(), 1);
        QCOMPARE(ownAttempts[0].tv_sec, t.tv_sec);
        QCOMPARE(h.HelperPid() > 0, helperAsked && helper != QLatin1String("missing"));

        QFile f(log);
        const bool recorded = f.open(QIODevice::ReadOnly);
        QCOMPARE(recorded, helperAsked && helper == QLatin1String("recording"));
        if (recorded) // the instant asked for, and only that
            QCOMPARE(f.readAll(), QByteArray::number(qint64(t.tv_sec)) + " 123456789\n");
    }
};

QTEST_GUILESS_MAIN(TestPrivilegedHelper)
#include "tst_privileged_helper.moc"

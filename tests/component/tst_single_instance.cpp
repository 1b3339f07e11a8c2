// One copy per program name and user: a second start of the same name hands
// over to the first, another name runs on its own, and what a dead copy left
// behind is taken over.
#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bw;
using Claim = SingleInstance::Claim;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void secondStartOfTheSameNameHandsOver()
    {
        QTemporaryDir run;
        SingleInstance first(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(first.ClaimOrHandOver(), Claim::First);
        QSignalSpy shown(&first, &SingleInstance::ShowRequested);

        SingleInstance second(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(second.ClaimOrHandOver(), Claim::HandedOver);
        QVERIFY(shown.wait(5000));
        QCOMPARE(shown.size(), 1);

        // And again: every later start asks once more.
        SingleInstance third(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(third.ClaimOrHandOver(), Claim::HandedOver);
        QVERIFY(shown.wait(5000));
        QCOMPARE(shown.size(), 2);
    }

    void anotherNameRunsIndependently()
    {
        QTemporaryDir run;
        SingleInstance first(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(first.ClaimOrHandOver(), Claim::First);
        QSignalSpy shown(&first, &SingleInstance::ShowRequested);
        SingleInstance renamed(QStringLiteral("bellwarden-lab"), run.path());
        QCOMPARE(renamed.ClaimOrHandOver(), Claim::First);
        QVERIFY(first.SocketPath() != renamed.SocketPath());
        QCoreApplication::processEvents();
        QCOMPARE(shown.size(), 0);
    }

    // A copy that was killed leaves its lock file and socket file behind;
    // the next start takes both over instead of waiting for a dead copy.
    void leftoversOfADeadCopyAreTakenOver()
    {
        QTemporaryDir run;
        SingleInstance probe(QStringLiteral("bellwarden"), run.path());
        QFile lock(probe.LockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("2147483000\nbellwarden\n\n"); // a process id nobody has
        lock.close();
        QFile socket(probe.SocketPath());
        QVERIFY(socket.open(QIODevice::WriteOnly)); // a file where the socket was
        socket.close();

        SingleInstance next(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(next.ClaimOrHandOver(), Claim::First);
        QSignalSpy shown(&next, &SingleInstance::ShowRequested);
        SingleInstance later(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(later.ClaimOrHandOver(), Claim::HandedOver);
        QVERIFY(shown.wait(5000));
    }

    // The lock is held by a live copy that takes no requests: the start
    // says so instead of running a second copy.
    void aLiveCopyThatDoesNotAnswer()
    {
        QTemporaryDir run;
        SingleInstance probe(QStringLiteral("bellwarden"), run.path());
        QLockFile held(probe.LockPath());
        QVERIFY(held.tryLock(0));
        SingleInstance second(QStringLiteral("bellwarden"), run.path());
        second.SetConnectTries(1);
        QCOMPARE(second.ClaimOrHandOver(), Claim::NotAnswering);
        QVERIFY2(second.ErrorText().contains(probe.LockPath()), qPrintable(second.ErrorText()));
    }

    // Only the one request counts; anything else on the socket is dropped.
    void otherTextOnTheSocketIsIgnored()
    {
        QTemporaryDir run;
        SingleInstance first(QStringLiteral("bellwarden"), run.path());
        QCOMPARE(first.ClaimOrHandOver(), Claim::First);
        QSignalSpy shown(&first, &SingleInstance::ShowRequested);
        QLocalSocket stranger;
        stranger.connectToServer(first.SocketPath());
        QVERIFY(stranger.waitForConnected(5000));
        QSignalSpy closed(&stranger, &QLocalSocket::disconnected);
        stranger.write("quit\nshow\n");
        QVERIFY(stranger.waitForBytesWritten(5000));
        QVERIFY(closed.wait(5000)); // the copy hangs up after the first line
        QCOMPARE(shown.size(), 0);
    }

    void noRuntimeFolder()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + QStringLiteral("/run"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        SingleInstance alone(QStringLiteral("bellwarden"), blocker.fileName());
        QCOMPARE(alone.ClaimOrHandOver(), Claim::Unavailable);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"

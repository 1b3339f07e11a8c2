// The watch that tells when an offset estimate has become worthless: a
// suspend and a set of the wall clock by someone else. The clocks are plain
// numbers the test moves, and a set is a byte written into a pipe; the
// machine's clock is never touched.
#include "platform/ClockWatch.h"

#include <QSignalSpy>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

using namespace bw;

namespace {
constexpr qint64 kSec = 1000000;

struct Clocks {
    qint64 mono = 1000 * kSec;
    qint64 boot = 1000 * kSec;
    qint64 wall = 1'800'000'000 * kSec;
    int pipeIn = -1;
    int taken = 0; // sets the watch has taken from the pipe

    // Time passes while the machine runs (all three move) or sleeps
    // (monotonic stands still).
    void Run(qint64 usec)
    {
        mono += usec;
        boot += usec;
        wall += usec;
    }
    void Sleep(qint64 usec)
    {
        boot += usec;
        wall += usec;
    }
    void SetWall(qint64 byUsec)
    {
        wall += byUsec;
        const char byte = 1;
        QCOMPARE(::write(pipeIn, &byte, 1), ssize_t(1));
    }
};

// A watch on `c`, whose sets arrive through a pipe; the checks run only
// when the test calls them.
std::unique_ptr<ClockWatch> Watch(Clocks &c)
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    c.pipeIn = fds[1];
    ClockWatch::Sources s;
    s.monotonicUsec = [&c] { return c.mono; };
    s.boottimeUsec = [&c] { return c.boot; };
    s.realtimeUsec = [&c] { return c.wall; };
    s.changed = UniqueFd(fds[0]);
    s.rearm = [&c](int fd) {
        ++c.taken;
        char buf[16];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    };
    return std::make_unique<ClockWatch>(std::move(s), 24 * 3600 * 1000);
}

using Reason = ClockWatch::Reason;
} // namespace

class TestClockWatch : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        if (clocks_.pipeIn >= 0)
            ::close(clocks_.pipeIn);
        clocks_ = Clocks();
    }

    // Only sleep separates boottime from monotonic; a look finds it once.
    void suspendSeen_data()
    {
        QTest::addColumn<qint64>("ran");
        QTest::addColumn<qint64>("slept");
        QTest::addColumn<bool>("seen");
        QTest::newRow("running") << 5 * kSec << qint64(0) << false;
        QTest::newRow("readings microseconds apart") << 5 * kSec << qint64(30) << false;
        QTest::newRow("slept 30 s") << 2 * kSec << 30 * kSec << true;
        QTest::newRow("slept a day") << qint64(0) << 86400 * kSec << true;
    }
    void suspendSeen()
    {
        QFETCH(qint64, ran);
        QFETCH(qint64, slept);
        QFETCH(bool, seen);
        const auto watch = Watch(clocks_);
        QVERIFY(watch);
        QSignalSpy spy(watch.get(), &ClockWatch::Disturbed);
        clocks_.Run(ran);
        clocks_.Sleep(slept);
        watch->Check();
        QCOMPARE(spy.size(), seen ? 1 : 0);
        if (seen)
            QCOMPARE(spy.first().first().value<Reason>(), Reason::Suspended);
        clocks_.Run(5 * kSec);
        watch->Check(); // the same sleep is not told twice
        QCOMPARE(spy.size(), seen ? 1 : 0);
    }

    // A set of the wall clock is told unless it is the step we announced;
    // an announcement covers one set only, and lapses.
    void foreignSetSeen_data()
    {
        QTest::addColumn<QList<qint64>>("announced"); // our own steps, µs
        QTest::addColumn<qint64>("lapse");            // monotonic time before the set
        QTest::addColumn<QList<qint64>>("sets");      // µs each, in order
        QTest::addColumn<int>("told");
        QTest::newRow("someone else's step")
            << QList<qint64>{} << qint64(0) << QList<qint64>{3 * kSec} << 1;
        QTest::newRow("our own step")
            << QList<qint64>{3 * kSec} << qint64(0) << QList<qint64>{3 * kSec} << 0;
        QTest::newRow("our own, 200 ms later than announced")
            << QList<qint64>{-2 * kSec} << qint64(0) << QList<qint64>{-2 * kSec + 200000} << 0;
        QTest::newRow("announced forward, went back")
            << QList<qint64>{3 * kSec} << qint64(0) << QList<qint64>{-3 * kSec} << 1;
        QTest::newRow("ours, then the same again")
            << QList<qint64>{3 * kSec} << qint64(0) << QList<qint64>{3 * kSec, 3 * kSec} << 1;
        QTest::newRow("announcement lapsed")
            << QList<qint64>{3 * kSec} << 500 * kSec << QList<qint64>{3 * kSec} << 1;
        QTest::newRow("a set of nothing (the same time again)")
            << QList<qint64>{} << qint64(0) << QList<qint64>{0} << 1;
    }
    void foreignSetSeen()
    {
        QFETCH(QList<qint64>, announced);
        QFETCH(qint64, lapse);
        QFETCH(QList<qint64>, sets);
        QFETCH(int, told);
        const auto watch = Watch(clocks_);
        QVERIFY(watch);
        QSignalSpy spy(watch.get(), &ClockWatch::Disturbed);
        clocks_.Run(20 * kSec);
        watch->Check(); // slews since the start are no set
        for (qint64 by : announced)
            watch->ExpectOwnStep(ClockStep::Forward(by));
        clocks_.Run(lapse);
        for (qint64 by : sets) {
            const int before = clocks_.taken;
            clocks_.SetWall(by);
            // The loop sees the readable descriptor and takes the set.
            QTRY_COMPARE(clocks_.taken, before + 1);
            clocks_.Run(kSec);
        }
        QCOMPARE(spy.size(), told);
        for (const QList<QVariant> &args : spy)
            QCOMPARE(args.first().value<Reason>(), Reason::ClockSet);
    }

    // A step announced and then not made is no longer expected: a change
    // of the same size by someone else is seen.
    void withdrawnStepIsNotExpected()
    {
        const auto watch = Watch(clocks_);
        QVERIFY(watch);
        QSignalSpy spy(watch.get(), &ClockWatch::Disturbed);
        clocks_.Run(20 * kSec);
        watch->Check();
        watch->ExpectOwnStep(ClockStep::Forward(3 * kSec));
        watch->OwnStepNotMade(ClockStep::Forward(3 * kSec));
        const int before = clocks_.taken;
        clocks_.SetWall(3 * kSec);
        QTRY_COMPARE(clocks_.taken, before + 1);
        QCOMPARE(spy.size(), 1);
    }

    // The machine's own clocks and timerfd: they open, and a look at them
    // finds nothing while nobody sets the clock.
    void machineClocksAreQuiet()
    {
        ClockWatch watch(ClockWatch::Linux());
        QSignalSpy spy(&watch, &ClockWatch::Disturbed);
        watch.Check();
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), 0);
    }

private:
    Clocks clocks_;
};

QTEST_GUILESS_MAIN(TestClockWatch)
#include "tst_clock_watch.moc"

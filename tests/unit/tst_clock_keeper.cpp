// Who keeps the clock: timedated's NTP property where it answers, else the
// kernel's own report of its synchronisation.
#include "core/ClockKeeper.h"

#include <QtTest>

using namespace bw;

// Test columns carry the enum as a Qt meta type. The macro has to stand at global scope, so the
// name is written with its namespace.
Q_DECLARE_METATYPE(bw::ClockKeeper)

namespace {
// Microseconds in a millisecond: 40 * kMs is 40 ms and 16000 * kMs is 16 s.
constexpr qint64 kMs = 1000;

KernelClockState Kernel(bool unsync, qint64 maxErrorUsec, bool ours = false)
{
    KernelClockState k;
    k.unsync = unsync;
    k.maxErrorUsec = maxErrorUsec;
    k.reportedByUs = ours;
    return k;
}
} // namespace

class TestClockKeeper : public QObject {
    Q_OBJECT
private slots:
    void who_data()
    {
        QTest::addColumn<int>("ntp"); // -1: no timedated, 0 off, 1 on
        QTest::addColumn<bool>("kernelRead");
        QTest::addColumn<bool>("unsync");
        QTest::addColumn<qint64>("maxError");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<ClockKeeper>("keeper");
        // The limit itself still counts as kept: bound gives KernelReports, bound + 1 gives Us.
        const qint64 small = 40 * kMs, bound = kKeptMaxErrorUsec;
        // timedated decides, whatever the kernel says.
        QTest::newRow("NTP on") << 1 << true << true << 16000 * kMs << false << ClockKeeper::SystemService;
        QTest::newRow("NTP on, kernel not read")
            << 1 << false << true << qint64(0) << false << ClockKeeper::SystemService;
        // The same kernel values without timedated give KernelReports, so an answer of "off" has
        // to win over the kernel and must not be treated as no answer.
        QTest::newRow("NTP off, kernel synchronised by someone")
            << 0 << true << false << small << false << ClockKeeper::Us;
        // No timedated: the kernel is a hint.
        QTest::newRow("kernel synchronised, small bound")
            << -1 << true << false << small << false << ClockKeeper::KernelReports;
        QTest::newRow("kernel bound at the limit")
            << -1 << true << false << bound << false << ClockKeeper::KernelReports;
        QTest::newRow("kernel bound past the limit")
            << -1 << true << false << bound + 1 << false << ClockKeeper::Us;
        QTest::newRow("kernel unsynchronised") << -1 << true << true << small << false << ClockKeeper::Us;
        QTest::newRow("kernel synchronised by us")
            << -1 << true << false << small << true << ClockKeeper::Us;
        // A negative error would pass a plain upper-limit comparison, yet it must not count as a
        // small one.
        QTest::newRow("kernel bound nonsense")
            << -1 << true << false << qint64(-1) << false << ClockKeeper::Us;
        // With kernelRead false, unsync and maxError only fill the row and never reach the
        // signals.
        QTest::newRow("nothing known") << -1 << false << false << small << false << ClockKeeper::Us;
    }
    void who()
    {
        QFETCH(int, ntp);
        QFETCH(bool, kernelRead);
        QFETCH(bool, unsync);
        QFETCH(qint64, maxError);
        QFETCH(bool, ours);
        QFETCH(ClockKeeper, keeper);
        KeeperSignals seen;
        // serviceNtp is assigned only when timedated is meant to have answered, which keeps -1
        // apart from 0, an answer of "off".
        if (ntp >= 0)
            seen.serviceNtp = ntp == 1;
        if (kernelRead)
            seen.kernel = Kernel(unsync, maxError, ours);
        QCOMPARE(WhoKeepsTheClock(seen), keeper);
        // SystemService and KernelReports must both read as kept elsewhere; Us must not.
        QCOMPARE(KeptElsewhere(keeper), keeper != ClockKeeper::Us);
    }
};

QTEST_GUILESS_MAIN(TestClockKeeper)
#include "tst_clock_keeper.moc"

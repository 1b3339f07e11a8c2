// The limits on changes a run makes to the clock itself: the day's total for
// unattended change, the dead-battery exemption, the rate, interaction.
#include "core/ChangeAllowance.h"

#include <QtTest>

using namespace bw;

Q_DECLARE_METATYPE(bw::ClockResult)

namespace {
constexpr qint64 kSec = 1000000;
} // namespace

class TestChangeAllowance : public QObject {
    Q_OBJECT
private slots:
    // Each step: "<at s> <change s> <u|i|x> <expected>", u unattended, i asked
    // for, x before the release date; the change is recorded when allowed.
    void steps_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("990 s a walk: the second is refused")
            << QStringList{"0 990 u ok", "60 990 u budget", "120 10 u ok", "180 1 u budget"};
        QTest::newRow("backward counts as much as forward")
            << QStringList{"0 -450 u ok", "60 450 u ok", "120 -450 u budget", "180 100 u ok"};
        QTest::newRow("the window is 24 h on the monotonic clock")
            << QStringList{"0 990 u ok", "86399 990 u budget", "86400 990 u ok"};
        QTest::newRow("asked for: past the total, and not counted")
            << QStringList{"0 1000 u ok", "60 5000 u budget", "120 5000 i ok", "86400 1000 u ok"};
        QTest::newRow("before the release date: exempt and not counted")
            << QStringList{"0 900000000 x ok", "60 1000 u ok", "120 1 u budget"};
        QTest::newRow("six a minute, whatever the kind")
            << QStringList{"0 1 u ok", "1 1 i ok",    "2 1 x ok",  "3 1 u ok",   "4 1 u ok",
                           "5 1 i ok", "59 1 i rate", "60 1 i ok", "60 1 u rate"};
        QTest::newRow("a refused change is not counted") << QStringList{"0 2000 u budget", "60 1000 u ok"};
        QTest::newRow("the most negative change is past any total")
            << QStringList{"0 min u budget", "60 min i ok"};
    }
    void steps()
    {
        QFETCH(QStringList, steps);
        qint64 now = 0;
        ChangeAllowance allowance([&now] { return now; });
        for (const QString &step : steps) {
            const QStringList f = step.split(' ');
            now = f[0].toLongLong() * kSec;
            const qint64 change = f[1] == QLatin1String("min") ? std::numeric_limits<qint64>::min()
                                                               : f[1].toLongLong() * kSec;
            const bool interactive = f[2] == QLatin1String("i");
            const bool exempt = f[2] == QLatin1String("x");
            const ClockResult want = f[3] == QLatin1String("ok") ? ClockResult::Ok
                : f[3] == QLatin1String("budget")                ? ClockResult::BudgetSpent
                                                                 : ClockResult::RateLimited;
            const ClockResult got = allowance.Check(change, interactive, exempt);
            QVERIFY2(got == want, qPrintable(step + QStringLiteral(": got %1").arg(int(got))));
            if (got == ClockResult::Ok)
                allowance.Record(change, interactive, exempt);
        }
    }

    // The ratchet: a server that runs 990 s further ahead at every walk, a
    // walk a minute, for a day and more, moves the clock by at most 1000 s
    // in any 24 h.
    void ratchet_stays_within_the_total()
    {
        qint64 now = 0;
        ChangeAllowance allowance([&now] { return now; });
        qint64 moved = 0, movedFirstDay = 0;
        for (int walk = 0; walk < 2 * 1440; ++walk) {
            now = qint64(walk) * 60 * kSec;
            if (allowance.Check(990 * kSec, false, false) == ClockResult::Ok) {
                allowance.Record(990 * kSec, false, false);
                moved += 990;
                if (walk < 1440)
                    movedFirstDay += 990;
            }
            QVERIFY(allowance.UsedUsec() <= ChangeAllowance::kBudgetUsec);
        }
        QCOMPARE(movedFirstDay, 990);
        QCOMPARE(moved, 2 * 990);
    }
};

QTEST_GUILESS_MAIN(TestChangeAllowance)
#include "tst_change_allowance.moc"

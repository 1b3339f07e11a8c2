// The rule book for a run that sets the clock itself: the window kept on the
// monotonic clock, the rate, what is counted, and the words of a refusal.
// (The rules themselves are tested in tst_clock_rules.)
#include "core/ChangeAllowance.h"

#include <QtTest>

using namespace bw;

Q_DECLARE_METATYPE(bw::ClockResult)

namespace {
constexpr qint64 kSec = 1000000;
constexpr qint64 kToday = rules::kFloorUsec + 3 * 86400 * kSec;
constexpr qint64 kDead = rules::kFloorUsec - 30 * 86400 * kSec;
} // namespace

class TestChangeAllowance : public QObject {
    Q_OBJECT
private slots:
    // Each step: "<at s> <change s> <u|i|x|s> <expected>": u unattended, i
    // asked for, x unattended from a clock before the release date, s an
    // unattended slew; the change is recorded when allowed.
    void steps_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("990 s a walk: the second is refused")
            << QStringList{"0 990 u ok", "60 990 u budget", "120 10 u ok", "180 1 u budget"};
        // Away 6 x 450 s, each brought back; the seventh would pass the
        // 3000 s of movement. The overshoot of a return counts as movement;
        // a small correction is made with everything spent.
        QTest::newRow("back and forth: returns are made, the movement is bounded")
            << QStringList{"0 -450 u ok",       "60 450 u ok",    "120 -450 u ok",      "180 450 u ok",
                           "240 -450 u ok",     "300 450 u ok",   "360 -450 u ok",      "420 450 u ok",
                           "480 -450 u ok",     "540 450 u ok",   "600 -450 u ok",      "660 450 u ok",
                           "720 -450 u budget", "780 -300 u ok",  "840 300.5 u budget", "900 300 u ok",
                           "960 0.5 u ok",      "1020 -0.9 u ok", "1080 2 u budget"};
        QTest::newRow("the window is 24 h on the monotonic clock")
            << QStringList{"0 990 u ok", "86399 990 u budget", "86400 990 u ok"};
        QTest::newRow("asked for: past the window, and not counted")
            << QStringList{"0 1000 u ok",      "60 500 u budget", "120 5000 i ok",
                           "180 5000 u large", "240 -1000 u ok",  "300 1000 u ok"};
        QTest::newRow("before the release date: within the reach, not counted")
            << QStringList{"0 2600000 x ok", "60 1000 u ok", "120 1 u budget", "180 200000000 x large"};
        QTest::newRow("slews count as steps do")
            << QStringList{"0 999 u ok", "60 0.5 s ok", "120 0.6 s budget", "180 -0.6 s ok"};
        QTest::newRow("six a minute, whatever the kind")
            << QStringList{"0 1 u ok", "1 1 i ok",    "2 2600000 x ok", "3 1 u ok",   "4 1 u ok",
                           "5 1 i ok", "59 1 i rate", "60 1 i ok",      "60 1 u rate"};
        QTest::newRow("a refused change is not counted")
            << QStringList{"0 900 u ok", "60 200 u budget", "120 100 u ok"};
        QTest::newRow("the most negative change names no instant")
            << QStringList{"0 min u implausible", "60 min i implausible"};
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
                                                               : qint64(f[1].toDouble() * kSec);
            const bool interactive = f[2] == QLatin1String("i");
            const bool slew = f[2] == QLatin1String("s");
            const qint64 wall = f[2] == QLatin1String("x") ? kDead : kToday;
            const QMap<QString, ClockResult> results{{"ok", ClockResult::Ok},
                                                     {"budget", ClockResult::BudgetSpent},
                                                     {"rate", ClockResult::RateLimited},
                                                     {"large", ClockResult::StepTooLarge},
                                                     {"implausible", ClockResult::Implausible}};
            const ClockOutcome got = allowance.Check(wall, ClockStep::Forward(change), slew, interactive);
            QVERIFY2(got.result == results.value(f[3], ClockResult::Failed),
                     qPrintable(step +
                                QStringLiteral(": got %1 (%2)").arg(int(got.result)).arg(got.detail)));
            QCOMPARE(got.detail.isEmpty(), got.result == ClockResult::Ok);
            if (got.result == ClockResult::Ok)
                allowance.Record(wall, ClockStep::Forward(change), slew, interactive);
        }
    }

    // The ratchet: a server that runs 990 s further ahead at every walk, a
    // walk a minute, for a day and more, moves the clock by at most 1000 s
    // in any 24 h.
    void ratchet_stays_within_the_window()
    {
        qint64 now = 0;
        ChangeAllowance allowance([&now] { return now; });
        qint64 moved = 0, movedFirstDay = 0;
        for (int walk = 0; walk < 2 * 1440; ++walk) {
            now = qint64(walk) * 60 * kSec;
            if (allowance.Check(kToday, ClockStep::Forward(990 * kSec), false, false).result ==
                ClockResult::Ok) {
                allowance.Record(kToday, ClockStep::Forward(990 * kSec), false, false);
                moved += 990;
                if (walk < 1440)
                    movedFirstDay += 990;
            }
            QVERIFY(bw_magnitude(allowance.Window().net_usec) <= quint64(rules::kDisplacementLimitUsec));
        }
        QCOMPARE(movedFirstDay, 990);
        QCOMPARE(moved, 2 * 990);
    }

    // The words go to the history: they name the limit met and the figure.
    void refusalWords_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        QTest::addColumn<QString>("words");
        QTest::newRow("displacement")
            << 900 * kSec << 200 * kSec
            << "changes made without asking move the clock at most 1000 s from where "
               "it stood 24 hours earlier; it stands 900.0 s from there";
        QTest::newRow("large step") << 0LL << 1001 * kSec
                                    << "a step of more than 1000 s is made only when asked for";
    }
    void refusalWords()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        QFETCH(QString, words);
        qint64 now = 0;
        ChangeAllowance allowance([&now] { return now; });
        allowance.Record(kToday, ClockStep::Forward(first), false, false);
        now = 60 * kSec;
        QCOMPARE(allowance.Check(kToday, ClockStep::Forward(second), false, false).detail, words);
    }
};

QTEST_GUILESS_MAIN(TestChangeAllowance)
#include "tst_change_allowance.moc"

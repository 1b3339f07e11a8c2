// The step decision: a right clock is left alone, a wrong one is set to the
// middle of the server's second plus half the round trip, large steps wait
// for the user unless the clock is dead, and times before the release date
// are never taken.
#include "core/ClockPolicy.h"
#include "ReleaseFloor.h"

#include <QtTest>

using namespace bw;

namespace {
constexpr qint64 kSec = 1000000;
constexpr qint64 kFloor = BW_RELEASE_FLOOR_SECONDS;

// A whole second of today (never before the release date).
qint64 Today()
{
    return std::max(QDateTime::currentSecsSinceEpoch(), kFloor + 86400);
}

using Kind = ClockDecision::Kind;
} // namespace

Q_DECLARE_METATYPE(bw::ClockDecision::Kind)

class TestClockPolicy : public QObject {
    Q_OBJECT
private slots:
    // Times are the local clock's, in microseconds relative to the start of
    // the server's second S (today), unless the row says otherwise.
    void decide_data()
    {
        QTest::addColumn<qint64>("server");  // the server's second, seconds since 1970
        QTest::addColumn<qint64>("sent");    // local clock, µs since 1970
        QTest::addColumn<qint64>("arrived"); // local clock, µs since 1970
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("correction"); // µs; server ahead is positive

        const qint64 S = Today();
        const qint64 s = S * kSec;
        // Inside the server's second, allowing the round trip.
        QTest::newRow("inside the second") << S << s + 300000 << s + 310000 << false << Kind::NoStep
                                           << qint64(500000 + 5000 - 310000);
        QTest::newRow("at the second's first microsecond")
            << S << s << s << false << Kind::NoStep << qint64(500000);
        QTest::newRow("past the second by less than the round trip")
            << S << s + 900000 << s + 1200000 << false << Kind::NoStep
            << qint64(500000 + 150000 - 1200000);
        // Just outside: a clock that never read S while the server did.
        QTest::newRow("just after, round trip counted")
            << S << s + 1000000 << s + 1050000 << false << Kind::Step
            << qint64(500000 + 25000 - 1050000);
        QTest::newRow("a microsecond before the second")
            << S << s - 100001 << s - 1 << false << Kind::Step << qint64(500000 + 50000 + 1);
        QTest::newRow("93.7 s ahead of the server")
            << S << s + 93700000 << s + 93700000 << false << Kind::Step
            << qint64(500000 - 93700000);
        // The large-step limit, 1000 s, holds on scheduled walks only.
        QTest::newRow("exactly the limit is taken")
            << S << s + 500000 - 1000 * kSec << s + 500000 - 1000 * kSec << false << Kind::Step
            << 1000 * kSec;
        QTest::newRow("a microsecond over the limit is not")
            << S << s + 499999 - 1000 * kSec << s + 499999 - 1000 * kSec << false << Kind::TooLarge
            << 1000 * kSec + 1;
        QTest::newRow("server 3 h ahead, scheduled") << S << s - 3 * 3600 * kSec << s - 3 * 3600 * kSec
                                                     << false << Kind::TooLarge
                                                     << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 3 h ahead, Update Now") << S << s - 3 * 3600 * kSec
                                                      << s - 3 * 3600 * kSec << true << Kind::Step
                                                      << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 2 days behind, scheduled")
            << S << s + 2 * 86400 * kSec << s + 2 * 86400 * kSec << false << Kind::TooLarge
            << 500000 - 2 * 86400 * kSec;
        // A clock before the release date is dead, not a little off: any step
        // mends it, asked for or not.
        QTest::newRow("dead battery, clock at 1970")
            << S << qint64(5 * kSec) << qint64(5 * kSec) << false << Kind::Step
            << s + 500000 - 5 * kSec;
        QTest::newRow("dead battery, clock at 1973")
            << S << qint64(100000000) * kSec << qint64(100000000) * kSec << false << Kind::Step
            << s + 500000 - qint64(100000000) * kSec;
        QTest::newRow("clock a second before the release date, server a day later")
            << kFloor + 86400 << (kFloor - 1) * kSec << (kFloor - 1) * kSec << false << Kind::Step
            << (86400 + 1) * kSec + 500000;
        QTest::newRow("clock on the release date, server a day later")
            << kFloor + 86400 << kFloor * kSec << kFloor * kSec << false << Kind::TooLarge
            << 86400 * kSec + 500000;
        // The server's time before the release date is never taken.
        QTest::newRow("server before the release date, Update Now")
            << kFloor - 86400 << s << s << true << Kind::Implausible
            << (kFloor - 86400 - S) * kSec + 500000;
        QTest::newRow("server in 2100, Update Now")
            << qint64(BW_CLOCK_CEILING_SECONDS) << s << s << true << Kind::Implausible
            << (qint64(BW_CLOCK_CEILING_SECONDS) - S) * kSec + 500000;
        QTest::newRow("server and clock agree before the release date")
            << kFloor - 1 << (kFloor - 1) * kSec << (kFloor - 1) * kSec + 100 << false
            << Kind::Implausible << qint64(500000 - 100 + 50);
        QTest::newRow("server's second begins on the release date")
            << kFloor << (kFloor - 5000) * kSec << (kFloor - 5000) * kSec << false << Kind::Step
            << 5000 * kSec + 500000;
        // A clock stepped back by someone else during the walk: no negative round trip.
        QTest::newRow("arrival before sending")
            << S << s + 5 * kSec << s + 3 * kSec << false << Kind::Step << 500000 - 3 * kSec;
    }
    void decide()
    {
        QFETCH(qint64, server);
        QFETCH(qint64, sent);
        QFETCH(qint64, arrived);
        QFETCH(bool, interactive);
        QFETCH(Kind, kind);
        QFETCH(qint64, correction);

        const ClockDecision d = DecideClockStep({server, sent, arrived, interactive});
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.correctionUsec, correction);
        QVERIFY(d.roundTripUsec >= 0);
        // The target at arrival is the middle of the server's second plus half
        // the round trip, whatever the decision.
        QCOMPARE(d.TargetAt(arrived), server * kSec + 500000 + d.roundTripUsec / 2);
    }

    // LastDelta is the clock before minus the time it was set to, in days:
    // negative for a clock that was behind and has been moved forward.
    void lastDeltaSign()
    {
        const qint64 S = Today();
        const ClockDecision behind = DecideClockStep({S, (S - 60) * kSec, (S - 60) * kSec, false});
        QCOMPARE(behind.kind, Kind::Step);
        QCOMPARE(LastDeltaDays(behind), -60.5 / 86400.0);
        const ClockDecision ahead = DecideClockStep({S, (S + 30) * kSec, (S + 30) * kSec, false});
        QCOMPARE(LastDeltaDays(ahead), 29.5 / 86400.0);

        const ClockDecision right = DecideClockStep({S, S * kSec + 400000, S * kSec + 420000, false});
        QCOMPARE(right.kind, Kind::NoStep);
        QCOMPARE(LastDeltaDays(right), 0.0);
        const ClockDecision large = DecideClockStep({S, (S - 5000) * kSec, (S - 5000) * kSec, false});
        QCOMPARE(large.kind, Kind::TooLarge);
        QCOMPARE(LastDeltaDays(large), 0.0); // nothing set, nothing recorded
    }

    void describe_data()
    {
        QTest::addColumn<qint64>("correction");
        QTest::addColumn<QString>("text");
        QTest::newRow("3 h 12 min ahead") << (3 * 3600 + 12 * 60 + 20) * kSec << "3 h 12 min ahead";
        QTest::newRow("3 h 12 min behind") << -(3 * 3600 + 12 * 60) * kSec << "3 h 12 min behind";
        QTest::newRow("minutes round up") << (3 * 3600 + 12 * 60 + 30) * kSec << "3 h 13 min ahead";
        QTest::newRow("whole hours") << 4 * 3600 * kSec << "4 h ahead";
        QTest::newRow("59 min 59.6 s is 1 h") << 3599600000LL << "1 h ahead";
        QTest::newRow("the limit") << 1000 * kSec + 1 << "16 min 40 s ahead";
        QTest::newRow("seconds") << -42 * kSec << "42 s behind";
        QTest::newRow("days and hours") << (2 * 86400 + 5 * 3600 + 1000) * kSec << "2 d 5 h ahead";
        QTest::newRow("a dead clock, decades") << -qint64(20000) * 86400 * kSec << "20000 d behind";
        QTest::newRow("under half a second") << qint64(499999) << "0 s";
    }
    void describe()
    {
        QFETCH(qint64, correction);
        QFETCH(QString, text);
        QCOMPARE(DescribeCorrection(correction), text);
    }
};

QTEST_GUILESS_MAIN(TestClockPolicy)
#include "tst_clock_policy.moc"

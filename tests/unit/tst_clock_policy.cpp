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

// A whole second a day after the release date.
qint64 Today()
{
    return kFloor + 86400 + 12 * 3600;
}

using Kind = ClockDecision::Kind;
} // namespace

Q_DECLARE_METATYPE(bw::ClockDecision::Kind)

class TestClockPolicy : public QObject {
    Q_OBJECT
private slots:
    // Two answers for a clock before the release date agree within 2 s plus
    // both round trips, either way round; nothing near the limits of the
    // arithmetic is taken for agreement.
    void answersAgree_data()
    {
        QTest::addColumn<double>("firstSeconds");
        QTest::addColumn<double>("firstTrip");
        QTest::addColumn<double>("secondSeconds");
        QTest::addColumn<double>("secondTrip");
        QTest::addColumn<bool>("agree");
        QTest::newRow("same") << 5e6 << 0.0 << 5e6 << 0.0 << true;
        QTest::newRow("2 s apart") << 5e6 << 0.0 << 5e6 + 2 << 0.0 << true;
        QTest::newRow("2.001 s apart") << 5e6 << 0.0 << 5e6 + 2.001 << 0.0 << false;
        QTest::newRow("round trips widen it") << 5e6 << 0.3 << 5e6 - 2.8 << 0.5 << true;
        QTest::newRow("but no further") << 5e6 << 0.3 << 5e6 - 2.81 << 0.5 << false;
        QTest::newRow("opposite signs") << 1e9 << 0.0 << -1e9 << 0.0 << false;
    }
    void answersAgree()
    {
        QFETCH(double, firstSeconds);
        QFETCH(double, firstTrip);
        QFETCH(double, secondSeconds);
        QFETCH(double, secondTrip);
        QFETCH(bool, agree);
        auto answer = [](double seconds, double trip) {
            ClockDecision d;
            d.kind = ClockDecision::Kind::Step;
            d.correctionUsec = qint64(std::llround(seconds * 1e6));
            d.roundTripUsec = qint64(std::llround(trip * 1e6));
            return d;
        };
        const ClockDecision a = answer(firstSeconds, firstTrip);
        const ClockDecision b = answer(secondSeconds, secondTrip);
        QCOMPARE(AnswersAgree(a, b), agree);
        QCOMPARE(AnswersAgree(b, a), agree);
        ClockDecision extreme = a;
        extreme.correctionUsec = std::numeric_limits<qint64>::min();
        QVERIFY(!AnswersAgree(extreme, b));
    }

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
        QTest::newRow("inside the second")
            << S << s + 300000 << s + 310000 << false << Kind::NoStep << qint64(500000 + 5000 - 310000);
        QTest::newRow("at the second's first microsecond")
            << S << s << s << false << Kind::NoStep << qint64(500000);
        QTest::newRow("past the second by less than the round trip")
            << S << s + 900000 << s + 1200000 << false << Kind::NoStep << qint64(500000 + 150000 - 1200000);
        // Just outside: a clock that never read S while the server did.
        QTest::newRow("just after, round trip counted")
            << S << s + 1000000 << s + 1050000 << false << Kind::Step << qint64(500000 + 25000 - 1050000);
        QTest::newRow("a microsecond before the second")
            << S << s - 100001 << s - 1 << false << Kind::Step << qint64(500000 + 50000 + 1);
        QTest::newRow("93.7 s ahead of the server")
            << S << s + 93700000 << s + 93700000 << false << Kind::Step << qint64(500000 - 93700000);
        // The large-step limit, 1000 s, holds on scheduled walks only.
        QTest::newRow("exactly the limit is taken")
            << S << s + 500000 - 1000 * kSec << s + 500000 - 1000 * kSec << false << Kind::Step
            << 1000 * kSec;
        QTest::newRow("a microsecond over the limit is not")
            << S << s + 499999 - 1000 * kSec << s + 499999 - 1000 * kSec << false << Kind::TooLarge
            << 1000 * kSec + 1;
        QTest::newRow("server 3 h ahead, scheduled") << S << s - 3 * 3600 * kSec << s - 3 * 3600 * kSec
                                                     << false << Kind::TooLarge << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 3 h ahead, Update Now") << S << s - 3 * 3600 * kSec << s - 3 * 3600 * kSec
                                                      << true << Kind::Step << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 2 days behind, scheduled")
            << S << s + 2 * 86400 * kSec << s + 2 * 86400 * kSec << false << Kind::TooLarge
            << 500000 - 2 * 86400 * kSec;
        // A clock before the release date is dead, not a little off: any step
        // mends it, asked for or not.
        QTest::newRow("dead battery, clock at 1970")
            << S << qint64(5 * kSec) << qint64(5 * kSec) << false << Kind::Step << s + 500000 - 5 * kSec;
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
        QTest::newRow("server before the release date, Update Now") << kFloor -
                86400 << s << s << true << Kind::Implausible << (kFloor - 86400 - S) * kSec + 500000;
        QTest::newRow("server in 2100, Update Now")
            << qint64(BW_CLOCK_CEILING_SECONDS) << s << s << true << Kind::Implausible
            << (qint64(BW_CLOCK_CEILING_SECONDS) - S) * kSec + 500000;
        QTest::newRow("server and clock agree before the release date")
            << kFloor - 1 << (kFloor - 1) * kSec << (kFloor - 1) * kSec + 100 << false << Kind::Implausible
            << qint64(500000 - 100 + 50);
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

    // The one sign convention: a step is positive when the clock moves
    // forward, in its text too, while LastDelta (the clock before minus the
    // time set, in days) keeps the opposite sign.
    void stepSign_data()
    {
        QTest::addColumn<qint64>("clockUsec"); // local clock at arrival, relative to S
        QTest::addColumn<ClockDecision::Kind>("kind");
        QTest::addColumn<qint64>("stepUsec");
        QTest::addColumn<double>("lastDeltaDays");
        QTest::addColumn<QString>("text");
        QTest::newRow("behind a minute: forward")
            << -60 * kSec << Kind::Step << 60500000LL << -60.5 / 86400.0 << "moved forward 1 min 1 s";
        QTest::newRow("behind 29.1 s")
            << -29100000LL << Kind::Step << 29600000LL << -29.6 / 86400.0 << "moved forward 29.6 s";
        QTest::newRow("ahead 0.9 s past the second: back")
            << 1900000LL << Kind::Step << -1400000LL << 1.4 / 86400.0 << "moved back 1.4 s";
        QTest::newRow("ahead 30 s") << 30 * kSec << Kind::Step << -29500000LL << 29.5 / 86400.0
                                    << "moved back 29.5 s";
        QTest::newRow("right to the second: left alone")
            << 420000LL << Kind::NoStep << 80000LL << -0.08 / 86400.0 << "moved forward 0.1 s";
        QTest::newRow("hours behind, declined") << -5000 * kSec << Kind::TooLarge << 5000500000LL
                                                << -5000.5 / 86400.0 << "moved forward 1 h 23 min";
    }
    void stepSign()
    {
        QFETCH(qint64, clockUsec);
        QFETCH(ClockDecision::Kind, kind);
        QFETCH(qint64, stepUsec);
        QFETCH(double, lastDeltaDays);
        QFETCH(QString, text);
        const qint64 S = Today();
        const ClockDecision d = DecideClockStep({S, S * kSec + clockUsec, S * kSec + clockUsec, false});
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.Step().Usec(), stepUsec);
        QCOMPARE(d.Step().LastDeltaDays(), lastDeltaDays);
        QCOMPARE(ClockStep::FromLastDeltaDays(lastDeltaDays), d.Step());
        QCOMPARE(d.Step().Text(QLocale::c()), text);
    }

    // Step texts: a minute and more in whole units, the locale's separator
    // below it, and nothing under a twentieth of a second.
    void stepText_data()
    {
        QTest::addColumn<qint64>("usec");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("German separator")
            << 29600000LL << QLocale(QLocale::German, QLocale::Germany) << "moved forward 29,6 s";
        QTest::newRow("a hair back") << -40000LL << QLocale::c() << "not moved";
        QTest::newRow("59.96 s rounds to 60.0 s") << 59960000LL << QLocale::c() << "moved forward 60.0 s";
        QTest::newRow("2 h back") << -7200 * kSec << QLocale::c() << "moved back 2 h";
    }
    void stepText()
    {
        QFETCH(qint64, usec);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QCOMPARE(ClockStep::Forward(usec).Text(locale), text);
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

// The one decision on the clock: a right clock is left alone, a wrong one is
// set to the middle of the server's second plus half the round trip (or
// slewed, once refined under half a second), large steps wait for the user
// unless the clock is dead, a dead clock asks a second server (and from a
// list of several takes nothing unasked when none answers), times before
// the release date are never taken, and a slew of ours still running counts;
// while another synchroniser keeps the clock, nothing moves it.
#include "core/ClockDecider.h"
#include "ReleaseFloor.h"

#include <QtTest>

using namespace bw;

namespace {
constexpr qint64 kMs = 1000;
constexpr qint64 kSec = 1000000;
constexpr qint64 kFloor = BW_RELEASE_FLOOR_SECONDS;

// A whole second a day after the release date.
qint64 Today()
{
    return kFloor + 86400 + 12 * 3600;
}

ClockStep Us(qint64 usec)
{
    return ClockStep::Forward(usec);
}

QString Text(const ClockAction &a)
{
    switch (a.kind) {
    case ClockAction::Kind::LeaveAlone:
        return QStringLiteral("leave alone");
    case ClockAction::Kind::Slew:
        return QStringLiteral("slew");
    case ClockAction::Kind::Step:
        return QStringLiteral("step");
    case ClockAction::Kind::AskAnother:
        return QStringLiteral("ask another");
    case ClockAction::Kind::Refine:
        return QStringLiteral("refine");
    case ClockAction::Kind::Decline:
        break;
    }
    switch (a.reason) {
    case DeclineReason::TooLarge:
        return QStringLiteral("decline: too large");
    case DeclineReason::Implausible:
        return QStringLiteral("decline: implausible");
    case DeclineReason::Disagreed:
        return QStringLiteral("decline: disagreed");
    case DeclineReason::Unconfirmed:
        return QStringLiteral("decline: unconfirmed");
    case DeclineReason::BudgetSpent:
        return QStringLiteral("decline: budget");
    case DeclineReason::KeptElsewhere:
        return QStringLiteral("decline: kept elsewhere");
    }
    return {};
}

// A reading of a server that is `offset` ahead of the local clock, refined
// to within `half` either way, taken today.
Measurement Refined(qint64 offset, qint64 half)
{
    Measurement m;
    m.offset = Us(offset);
    m.lo = Us(offset - half);
    m.hi = Us(offset + half);
    m.arrivedUsec = Today() * kSec;
    m.refined = true;
    m.refinable = false;
    return m;
}

// One reading whose local clock at arrival is `clockUsec` from the start of
// the server's second S today, with no round trip.
Measurement OneReading(qint64 clockUsec, qint64 roundTrip = 0)
{
    const qint64 S = Today();
    return Measurement::FromSample({S, S * kSec + clockUsec - roundTrip, S * kSec + clockUsec, false});
}
} // namespace

class TestClockDecider : public QObject {
    Q_OBJECT
private slots:
    // One reading, unrefined: the measurement's maths and the action. Times
    // are the local clock's, in microseconds since 1970.
    void oneReading_data()
    {
        QTest::addColumn<qint64>("server"); // the server's second, seconds since 1970
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("arrived");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("correction"); // µs; server ahead is positive

        const qint64 S = Today();
        const qint64 s = S * kSec;
        // Inside the server's second, allowing the round trip.
        QTest::newRow("inside the second")
            << S << s + 300000 << s + 310000 << false << "leave alone" << qint64(500000 + 5000 - 310000);
        QTest::newRow("at the second's first microsecond")
            << S << s << s << false << "leave alone" << qint64(500000);
        QTest::newRow("past the second by less than the round trip")
            << S << s + 900000 << s + 1200000 << false << "leave alone"
            << qint64(500000 + 150000 - 1200000);
        // Just outside: a clock that never read S while the server did.
        QTest::newRow("just after, round trip counted")
            << S << s + 1000000 << s + 1050000 << false << "step" << qint64(500000 + 25000 - 1050000);
        QTest::newRow("a microsecond before the second")
            << S << s - 100001 << s - 1 << false << "step" << qint64(500000 + 50000 + 1);
        QTest::newRow("93.7 s ahead of the server")
            << S << s + 93700000 << s + 93700000 << false << "step" << qint64(500000 - 93700000);
        // The large-step limit, 1000 s, holds on scheduled walks only.
        QTest::newRow("exactly the limit is taken")
            << S << s + 500000 - 1000 * kSec << s + 500000 - 1000 * kSec << false << "step" << 1000 * kSec;
        QTest::newRow("a microsecond over the limit is not")
            << S << s + 499999 - 1000 * kSec << s + 499999 - 1000 * kSec << false << "decline: too large"
            << 1000 * kSec + 1;
        QTest::newRow("server 3 h ahead, scheduled")
            << S << s - 3 * 3600 * kSec << s - 3 * 3600 * kSec << false << "decline: too large"
            << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 3 h ahead, Update Now") << S << s - 3 * 3600 * kSec << s - 3 * 3600 * kSec
                                                      << true << "step" << 3 * 3600 * kSec + 500000;
        QTest::newRow("server 2 days behind, scheduled")
            << S << s + 2 * 86400 * kSec << s + 2 * 86400 * kSec << false << "decline: too large"
            << 500000 - 2 * 86400 * kSec;
        // A clock before the release date is dead, not a little off: any
        // step mends it, but unattended only once a second server agrees.
        QTest::newRow("dead battery, clock at 1970")
            << S << qint64(5 * kSec) << qint64(5 * kSec) << false << "ask another" << s + 500000 - 5 * kSec;
        QTest::newRow("dead battery, clock at 1973")
            << S << qint64(100000000) * kSec << qint64(100000000) * kSec << false << "ask another"
            << s + 500000 - qint64(100000000) * kSec;
        QTest::newRow("dead battery, Update Now")
            << S << qint64(100000000) * kSec << qint64(100000000) * kSec << true << "step"
            << s + 500000 - qint64(100000000) * kSec;
        QTest::newRow("clock a second before the release date, server a day later")
            << kFloor + 86400 << (kFloor - 1) * kSec << (kFloor - 1) * kSec << false << "ask another"
            << (86400 + 1) * kSec + 500000;
        QTest::newRow("clock on the release date, server a day later")
            << kFloor + 86400 << kFloor * kSec << kFloor * kSec << false << "decline: too large"
            << 86400 * kSec + 500000;
        // The server's time before the release date is never taken.
        QTest::newRow("server before the release date, Update Now") << kFloor -
                86400 << s << s << true << "decline: implausible" << (kFloor - 86400 - S) * kSec + 500000;
        QTest::newRow("server in 2100, Update Now")
            << qint64(BW_CLOCK_CEILING_SECONDS) << s << s << true << "decline: implausible"
            << (qint64(BW_CLOCK_CEILING_SECONDS) - S) * kSec + 500000;
        QTest::newRow("server and clock agree before the release date")
            << kFloor - 1 << (kFloor - 1) * kSec << (kFloor - 1) * kSec + 100 << false
            << "decline: implausible" << qint64(500000 - 100 + 50);
        QTest::newRow("server's second begins on the release date")
            << kFloor << (kFloor - 5000) * kSec << (kFloor - 5000) * kSec << false << "ask another"
            << 5000 * kSec + 500000;
        // A clock stepped back by someone else during the walk: no negative round trip.
        QTest::newRow("arrival before sending")
            << S << s + 5 * kSec << s + 3 * kSec << false << "step" << 500000 - 3 * kSec;
    }
    void oneReading()
    {
        QFETCH(qint64, server);
        QFETCH(qint64, sent);
        QFETCH(qint64, arrived);
        QFETCH(bool, interactive);
        QFETCH(QString, action);
        QFETCH(qint64, correction);

        const Measurement m = Measurement::FromSample({server, sent, arrived, interactive});
        QCOMPARE(m.offset.Usec(), correction);
        QVERIFY(m.roundTripUsec >= 0);
        // The server's time at arrival is the middle of its second plus half
        // the round trip, whatever the decision.
        QCOMPARE(m.ServerUsec(), server * kSec + 500000 + m.roundTripUsec / 2);
        ClockSituation situation;
        situation.measured = m;
        situation.interactive = interactive;
        const ClockAction a = DecideClock(situation);
        QCOMPARE(Text(a), action);
    }

    // The one sign convention: a step is positive when the clock moves
    // forward, in its text too, while LastDelta (the clock before minus the
    // time set, in days) keeps the opposite sign.
    void stepSign_data()
    {
        QTest::addColumn<qint64>("clockUsec"); // local clock at arrival, relative to S
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("stepUsec");
        QTest::addColumn<double>("lastDeltaDays");
        QTest::addColumn<QString>("text");
        QTest::newRow("behind a minute: forward")
            << -60 * kSec << "step" << 60500000LL << -60.5 / 86400.0 << "moved forward 1 min 1 s";
        QTest::newRow("behind 29.1 s")
            << -29100000LL << "step" << 29600000LL << -29.6 / 86400.0 << "moved forward 29.6 s";
        QTest::newRow("ahead 0.9 s past the second: back")
            << 1900000LL << "step" << -1400000LL << 1.4 / 86400.0 << "moved back 1.4 s";
        QTest::newRow("ahead 30 s") << 30 * kSec << "step" << -29500000LL << 29.5 / 86400.0
                                    << "moved back 29.5 s";
        QTest::newRow("hours behind, declined") << -5000 * kSec << "decline: too large" << 5000500000LL
                                                << -5000.5 / 86400.0 << "moved forward 1 h 23 min";
    }
    void stepSign()
    {
        QFETCH(qint64, clockUsec);
        QFETCH(QString, action);
        QFETCH(qint64, stepUsec);
        QFETCH(double, lastDeltaDays);
        QFETCH(QString, text);
        ClockSituation situation;
        situation.measured = OneReading(clockUsec);
        const ClockAction a = DecideClock(situation);
        QCOMPARE(Text(a), action);
        QCOMPARE(a.by.Usec(), stepUsec);
        QCOMPARE(a.by.LastDeltaDays(), lastDeltaDays);
        QCOMPARE(ClockStep::FromLastDeltaDays(lastDeltaDays), a.by);
        QCOMPARE(a.by.Text(QLocale::c()), text);
    }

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
            Measurement m;
            m.offset = Us(qint64(std::llround(seconds * 1e6)));
            m.roundTripUsec = qint64(std::llround(trip * 1e6));
            return m;
        };
        const Measurement a = answer(firstSeconds, firstTrip);
        const Measurement b = answer(secondSeconds, secondTrip);
        QCOMPARE(AnswersAgree(a, b), agree);
        QCOMPARE(AnswersAgree(b, a), agree);
        Measurement extreme = a;
        extreme.offset = Us(std::numeric_limits<qint64>::min());
        QVERIFY(!AnswersAgree(extreme, b));
    }

    // A dead clock's first answer is taken once a second server agrees; the
    // step is the first server's. A disagreeing or implausible second
    // answer declines it.
    void secondServerConfirms_data()
    {
        QTest::addColumn<qint64>("secondUsec"); // the second server's offset
        QTest::addColumn<qint64>("secondAtUsec");
        QTest::addColumn<QString>("action");
        const qint64 first = (Today() - 5) * kSec;
        QTest::newRow("agrees") << first + kSec << qint64(5 * kSec) << "step";
        QTest::newRow("3 s apart") << first + 3 * kSec << qint64(5 * kSec) << "decline: disagreed";
        QTest::newRow("implausible, however close")
            << qint64(1 * kSec) << qint64(5 * kSec) << "decline: disagreed";
    }
    void secondServerConfirms()
    {
        QFETCH(qint64, secondUsec);
        QFETCH(qint64, secondAtUsec);
        QFETCH(QString, action);
        ClockSituation s;
        s.firstAnswer = Measurement::FromSample({Today(), 5 * kSec, 5 * kSec, false});
        ClockSituation alone;
        alone.measured = *s.firstAnswer;
        QCOMPARE(DecideClock(alone).kind, ClockAction::Kind::AskAnother);
        s.measured.offset = Us(secondUsec);
        s.measured.arrivedUsec = secondAtUsec;
        s.mayRefine = true;
        const ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), action);
        QCOMPARE(a.by, s.firstAnswer->offset);
    }

    // The list ended and no other entry answered: a list of one is taken at
    // its word; from a longer one, the silence of the rest may be someone
    // dropping them, and nothing is taken unasked. Whatever the list, the
    // correction named is the first answer's.
    void noSecondAnswer_data()
    {
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("action");
        QTest::newRow("a list of one") << 1 << "step";
        QTest::newRow("two listed, the second silent") << 2 << "decline: unconfirmed";
        QTest::newRow("many listed, none other answered") << 30 << "decline: unconfirmed";
    }
    void noSecondAnswer()
    {
        QFETCH(int, listed);
        QFETCH(QString, action);
        ClockSituation s;
        s.firstAnswer = Measurement::FromSample({Today(), 5 * kSec, 5 * kSec, false});
        s.noSecondAnswer = true;
        s.listed = listed;
        s.mayRefine = true;
        const ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), action);
        QCOMPARE(a.by, s.firstAnswer->offset);
        QCOMPARE(a.change, s.firstAnswer->offset);
    }

    // A first reading is refined when it is right or off by under a second
    // and a half, and refinement is possible; else it acts at once.
    void refinesFirstReading_data()
    {
        QTest::addColumn<qint64>("clockUsec"); // local clock at arrival, relative to S
        QTest::addColumn<bool>("mayRefine");
        QTest::addColumn<bool>("refinable");
        QTest::addColumn<QString>("action");
        QTest::newRow("right to the second") << 420 * kMs << true << true << "refine";
        QTest::newRow("1.4 s off") << 1900 * kMs << true << true << "refine";
        QTest::newRow("1.6 s off: stepped at once") << 2100 * kMs << true << true << "step";
        QTest::newRow("too large") << -5000 * kSec << true << true << "decline: too large";
        QTest::newRow("the walk refines nothing") << 420 * kMs << false << true << "leave alone";
        QTest::newRow("the server is asked once only") << 1900 * kMs << true << false << "step";
    }
    void refinesFirstReading()
    {
        QFETCH(qint64, clockUsec);
        QFETCH(bool, mayRefine);
        QFETCH(bool, refinable);
        QFETCH(QString, action);
        ClockSituation s;
        s.measured = OneReading(clockUsec);
        s.measured.refinable = refinable;
        s.mayRefine = mayRefine;
        QCOMPARE(Text(DecideClock(s)), action);
    }

    // A refined estimate: left alone within its uncertainty, slewed under
    // half a second, stepped from half a second on; both directions.
    void refinedEstimate_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("action");
        QTest::newRow("inside the uncertainty") << qint64(3 * kMs) << "leave alone";
        QTest::newRow("inside the uncertainty, behind") << qint64(-4 * kMs) << "leave alone";
        QTest::newRow("just outside it") << qint64(5 * kMs) << "slew";
        QTest::newRow("just under half a second behind") << qint64(-499 * kMs) << "slew";
        QTest::newRow("half a second") << qint64(500 * kMs) << "step";
        QTest::newRow("a second behind") << qint64(-kSec) << "step";
    }
    void refinedEstimate()
    {
        QFETCH(qint64, offset);
        QFETCH(QString, action);
        ClockSituation s;
        s.measured = Refined(offset, 4 * kMs);
        s.mayRefine = true; // refined already: never again
        const ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), action);
        QCOMPARE(a.by.Usec(), a.kind == ClockAction::Kind::LeaveAlone ? 0 : offset);
    }

    // The estimate made from a refinement keeps the reading's bounds.
    void measurementFromEstimate()
    {
        OffsetEstimate e;
        const qint64 s = Today();
        e.Add({s, s * kSec - 200 * kMs, s * kSec - 200 * kMs, false});
        const Measurement m = Measurement::FromEstimate(e, s * kSec);
        QCOMPARE(m.offset.Usec(), e.OffsetUsec());
        QCOMPARE(m.UncertaintyUsec(), e.UncertaintyUsec());
        QVERIFY(m.refined);
        QCOMPARE(m.arrivedUsec, s * kSec);
    }

    // A slew of ours still running moves the clock on its own: a new
    // measurement is held against where it will end, not where the clock
    // reads now, and what the walk changes is what the new correction adds.
    void slewInFlight_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("inFlight");
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("by");
        QTest::addColumn<qint64>("change");
        QTest::newRow("the slew underway takes it up")
            << 389 * kMs << 392 * kMs << "leave alone" << 0LL << 0LL;
        QTest::newRow("half of it left to add")
            << 389 * kMs << 200 * kMs << "slew" << 389 * kMs << 189 * kMs;
        QTest::newRow("the slew would overshoot: replaced")
            << 3 * kMs << 300 * kMs << "slew" << 3 * kMs << -297 * kMs;
        QTest::newRow("a step ends the slew") << 900 * kMs << 100 * kMs << "step" << 900 * kMs << 800 * kMs;
        QTest::newRow("nothing underway") << 389 * kMs << 0LL << "slew" << 389 * kMs << 389 * kMs;
        // The slew was measured 3 ms either way: 7 ms apart is within both.
        QTest::newRow("within both measurements") << 389 * kMs << 382 * kMs << "leave alone" << 0LL << 0LL;
        QTest::newRow("beyond both") << 389 * kMs << 381 * kMs << "slew" << 389 * kMs << 8 * kMs;
    }
    void slewInFlight()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, inFlight);
        QFETCH(QString, action);
        QFETCH(qint64, by);
        QFETCH(qint64, change);
        ClockSituation s;
        s.measured = Refined(offset, 4 * kMs);
        s.slewInFlight = Us(inFlight);
        s.slewUncertaintyUsec = 3 * kMs;
        const ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), action);
        QCOMPARE(a.by.Usec(), by);
        QCOMPARE(a.change.Usec(), change);
    }

    // "Update Now" after a notice takes what the notice named, within 5 s;
    // a step small enough to be taken unasked is taken whatever was named.
    void heldToOffer_data()
    {
        QTest::addColumn<qint64>("clockUsec"); // local clock at arrival, relative to S
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("action");
        const qint64 offered = 3 * 3600 * kSec; // the server is 3 h ahead
        QTest::newRow("as offered") << -offered << true << "step";
        QTest::newRow("4 s further") << -offered - 4 * kSec << true << "step";
        QTest::newRow("6 s further") << -offered - 6 * kSec << true << "decline: too large";
        QTest::newRow("the other way") << offered << true << "decline: too large";
        QTest::newRow("small enough anyway") << -10 * kSec << true << "step";
        QTest::newRow("unasked, as offered") << -offered << false << "decline: too large";
    }
    void heldToOffer()
    {
        QFETCH(qint64, clockUsec);
        QFETCH(bool, interactive);
        QFETCH(QString, action);
        ClockSituation s;
        s.measured = OneReading(clockUsec);
        s.interactive = interactive;
        s.offered = Us(3 * 3600 * kSec + 500 * kMs);
        QCOMPARE(Text(DecideClock(s)), action);
    }

    // The day's unattended allowance, when the caller knows it, declines a
    // larger change; the user's own walk is not held to it.
    void allowance_data()
    {
        QTest::addColumn<qint64>("leftUsec");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<QString>("action");
        QTest::newRow("enough left") << 30 * kSec << false << "step";
        QTest::newRow("too little left") << 10 * kSec << false << "decline: budget";
        QTest::newRow("too little, but asked for") << 10 * kSec << true << "step";
    }
    void allowance()
    {
        QFETCH(qint64, leftUsec);
        QFETCH(bool, interactive);
        QFETCH(QString, action);
        ClockSituation s;
        s.measured = OneReading(-20 * kSec);
        s.interactive = interactive;
        s.allowanceLeft = Us(leftUsec);
        QCOMPARE(Text(DecideClock(s)), action);
    }

    // Another synchroniser keeps the clock: whatever would have moved it or
    // found it right only reports the offset measured; a time never to be
    // taken is still told as such, and a reading is still narrowed first.
    void keptElsewhere_data()
    {
        QTest::addColumn<qint64>("clockUsec"); // local clock at arrival, relative to S
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<bool>("mayRefine");
        QTest::addColumn<qint64>("serverSecond"); // 0: today
        QTest::addColumn<QString>("action");
        QTest::newRow("5 s behind the server")
            << -5 * kSec << false << true << qint64(0) << "decline: kept elsewhere";
        QTest::newRow("would be slewed")
            << 200 * kMs << false << false << qint64(0) << "decline: kept elsewhere";
        QTest::newRow("right") << 420 * kMs << false << false << qint64(0) << "decline: kept elsewhere";
        QTest::newRow("worth narrowing first") << 420 * kMs << false << true << qint64(0) << "refine";
        QTest::newRow("too large") << -5000 * kSec << false << true << qint64(0)
                                   << "decline: kept elsewhere";
        QTest::newRow("asked for, consent not given")
            << -5 * kSec << true << false << qint64(0) << "decline: kept elsewhere";
        QTest::newRow("before the release date")
            << 0 * kSec << false << false << kFloor - 86400 << "decline: implausible";
    }
    void keptElsewhere()
    {
        QFETCH(qint64, clockUsec);
        QFETCH(bool, interactive);
        QFETCH(bool, mayRefine);
        QFETCH(qint64, serverSecond);
        QFETCH(QString, action);
        ClockSituation s;
        s.measured = OneReading(clockUsec);
        if (serverSecond)
            s.measured = Measurement::FromSample({serverSecond, 0, 0, false});
        s.interactive = interactive;
        s.mayRefine = mayRefine;
        s.slewInFlight = Us(50 * kMs);
        s.keptElsewhere = true;
        const ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), action);
        if (a.kind == ClockAction::Kind::Decline) // the measured offset, not what our slew leaves
            QCOMPARE(a.by, s.measured.offset);
        // The same reading with the clock ours acts on it.
        s.keptElsewhere = false;
        if (action == QLatin1String("decline: kept elsewhere"))
            QVERIFY(Text(DecideClock(s)) != action);
    }

    // A dead clock's first answer, while another synchroniser keeps it, asks
    // nobody else and reports the first answer's offset.
    void keptElsewhereDeadClock()
    {
        ClockSituation s;
        s.measured = Measurement::FromSample({Today(), 5 * kSec, 5 * kSec, false});
        s.keptElsewhere = true;
        ClockAction a = DecideClock(s);
        QCOMPARE(Text(a), QStringLiteral("decline: kept elsewhere"));
        QCOMPARE(a.by, s.measured.offset);
        s.firstAnswer = s.measured;
        s.noSecondAnswer = true;
        s.listed = 1;
        a = DecideClock(s);
        QCOMPARE(Text(a), QStringLiteral("decline: kept elsewhere"));
        QCOMPARE(a.by, s.firstAnswer->offset);
    }
};

QTEST_GUILESS_MAIN(TestClockDecider)
#include "tst_clock_decider.moc"

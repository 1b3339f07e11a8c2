// One walk on its own, from an entry's readable answer to its end: the
// entries answered by hand, a clock that steps at once, and what the walk
// ends with turned into its record. Walks follow one another on the same
// memory of the servers, as the client runs them.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "core/WalkRecord.h"
#include "net/WalkCourse.h"

#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const QHostAddress kA(QStringLiteral("192.0.2.1"));

// The local clock starts at a whole minute.
QDateTime Now()
{
    return AfterFloor();
}

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

struct Rig {
    FakeClock clock{Now()};
    qint64 steadyUsec = 0;
    FakeResolver resolver;
    FakeConnection connection, probe;
    ManualTimer attempt, reply, polite, probeStart, probeReply;
    ServerMemory memory{clock, Steady()};
    std::unique_ptr<WalkCourse> course;
    QList<WalkFacts> ended;

    MonotonicClock Steady()
    {
        return MonotonicClock([this] { return steadyUsec; });
    }
    // A new walk over `servers`, far enough after the last that no server is
    // held back. One reply decides here; refinement has its own tests.
    void Begin(bool interactive, const QStringList &servers = {"far.test", "next.test"})
    {
        steadyUsec += ServerMemory::PoliteMs * 1000;
        course = std::make_unique<WalkCourse>(
            clock, Steady(), memory,
            WalkCourse::Parts{{resolver, connection, attempt, reply, polite},
                              {probe, probeStart, probeReply}},
            EntryWalk::List{servers, 13, 5000, std::nullopt}, interactive,
            WalkCourse::Events{{}, {}, [this](const WalkFacts &facts) { ended << facts; }});
        course->Start();
    }
    // The entry being tried answers that it is `t`, its reply coming
    // `roundTripSeconds` after the connection, and the clock reads its arrival.
    void Answer(const QDateTime &t, int roundTripSeconds = 0)
    {
        resolver.AnswerLast({kA});
        clock.Advance(roundTripSeconds);
        connection.Accept();
        connection.Say(ReplyFor(t));
    }
    // The entry being tried is not found.
    void NotFound() { resolver.AnswerLast({}); }
    // A new walk whose first entry answers with `t`.
    void Walk(const QDateTime &t, bool interactive, const QStringList &servers = {"far.test", "next.test"})
    {
        Begin(interactive, servers);
        Answer(t);
    }
    SyncRecord Record() const { return BuildRecord(ended.last()); }
};

// A clock before the release date and the first server's answer, some 23
// days after the floor's day; `listed` entries, a.test first.
struct DeadClock : Rig {
    const QDateTime first = Now().addSecs(2000000); // as the rows below name it
    explicit DeadClock(bool interactive = false, int listed = 2)
    {
        clock.Set(Now().addYears(-30));
        Walk(first, interactive, QStringList{"a.test", "b.test"}.mid(0, listed));
    }
};

} // namespace

class TestWalkCourse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The clock reads within the server's second when the reply comes: it is
    // left alone, and the record holds a zero step.
    void rightClockIsLeftAlone()
    {
        Rig rig;
        rig.clock.Set(Now().addMSecs(700));
        rig.Walk(Now(), false);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.ended.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::InStep);
        QCOMPARE(r.step, ClockStep{});
        QCOMPARE(r.instant, Now().addMSecs(700));
    }

    // A wrong clock is set once, to the middle of the server's second plus
    // half the round trip, read against the clock at the moment of the step.
    void wrongClockSteppedToMiddlePlusHalfRoundTrip()
    {
        Rig rig;
        rig.Begin(false, {"good.test"});
        rig.Answer(Now().addSecs(60), 2); // its second: Now() + 60 s; the reply takes 2 s to come
        QCOMPARE(rig.clock.steps.size(), 1);
        // Now() + 60 s + 0.5 s + 1 s, the clock having read Now() + 2 s at arrival.
        QCOMPARE(rig.clock.steps.first().usecUtc, Now().toMSecsSinceEpoch() * 1000 + 61500000);
        QCOMPARE(rig.clock.steps.first().server, QStringLiteral("good.test"));
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::Stepped);
        QCOMPARE(r.step->Seconds(), 59.5);
        QCOMPARE(r.server, QStringLiteral("good.test"));
        QVERIFY(!r.slewed);
    }

    // The bound the record shows (the "±") is the one the clock is handed
    // for the kernel, and what the kernel was told goes in the history; a
    // reading in whole seconds shows no bound, and none is handed on.
    void stepHandsTheShownBoundToTheKernel_data()
    {
        QTest::addColumn<QString>("fraction");
        QTest::addColumn<bool>("bounded");
        QTest::newRow("millisecond reading") << QStringLiteral(".250") << true;
        QTest::newRow("whole seconds") << QString() << false;
    }
    void stepHandsTheShownBoundToTheKernel()
    {
        QFETCH(QString, fraction);
        QFETCH(bool, bounded);
        Rig rig;
        rig.Begin(false, {"fine.test"});
        rig.resolver.AnswerLast({kA});
        rig.connection.Accept();
        const QDateTime server = Now().addSecs(60).toUTC();
        rig.connection.Say(
            (server.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + fraction + QStringLiteral("Z\r\n"))
                .toLatin1());
        QCOMPARE(rig.clock.steps.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::Stepped);
        QCOMPARE(r.uncertaintyUsec.has_value(), bounded);
        QCOMPARE(rig.clock.bounds, QList<qint64>{r.uncertaintyUsec.value_or(-1)});
        const QString line = HistoryLine(r);
        if (bounded) {
            QVERIFY(*r.uncertaintyUsec > 0);
            QCOMPARE(r.kernelTold, QStringLiteral("told %1").arg(*r.uncertaintyUsec));
            QVERIFY2(line.endsWith(
                         QStringLiteral("; the kernel was told: told %1").arg(*r.uncertaintyUsec)),
                     qPrintable(line));
        } else {
            QVERIFY(r.kernelTold.isEmpty());
            QVERIFY2(!line.contains(QLatin1String("kernel")), qPrintable(line));
        }
    }

    // A step of hours on a walk nobody asked for is not taken, again and
    // again; "Update Now" takes it, asking with interaction.
    void largeStepOnlyWhenAskedFor()
    {
        Rig rig;
        const QDateTime later = Now().addSecs(3 * 3600 + 12 * 60);
        rig.Walk(later, false);
        rig.Walk(later, false);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.ended.size(), 2);
        QCOMPARE(rig.Record().outcome, SyncOutcome::TooLarge);
        QCOMPARE(rig.Record().step, ClockStep::Forward((3 * 3600 + 12 * 60) * 1000000LL + 500000));

        rig.Walk(later, true);
        QCOMPARE(rig.clock.steps.size(), 1);
        QVERIFY(rig.clock.steps.first().interactive);
        QCOMPARE(rig.Record().outcome, SyncOutcome::Stepped);
        QVERIFY(rig.Record().interactive);
    }

    // "Update Now" after a "too large" notice takes the step the notice
    // named, give or take 5 s; a step small enough to be taken unasked is
    // taken.
    void updateNowTakesWhatTheNoticeNamed_data()
    {
        QTest::addColumn<int>("replySeconds");
        QTest::newRow("as told") << 1200;
        QTest::newRow("5 s further") << 1205;
        QTest::newRow("5 s less far") << 1195;
        QTest::newRow("now small enough to take unasked") << 30;
    }
    void updateNowTakesWhatTheNoticeNamed()
    {
        QFETCH(int, replySeconds);
        Rig rig;
        rig.Walk(Now().addSecs(1200), false);
        QCOMPARE(rig.Record().outcome, SyncOutcome::TooLarge);
        rig.Walk(Now().addSecs(replySeconds), true);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.Record().outcome, SyncOutcome::Stepped);
    }

    // A server that answers differently by then gets a new notice and no
    // step; that notice is what the next "Update Now" takes.
    void serverThatMovedSinceTheNoticeIsOfferedAgain_data()
    {
        QTest::addColumn<int>("replySeconds");
        QTest::newRow("6 s further") << 1206;
        QTest::newRow("3 days instead of 20 min") << 3 * 86400;
        QTest::newRow("backward instead of forward") << -1200;
    }
    void serverThatMovedSinceTheNoticeIsOfferedAgain()
    {
        QFETCH(int, replySeconds);
        Rig rig;
        rig.Walk(Now().addSecs(1200), false);
        rig.Walk(Now().addSecs(replySeconds), true);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.Record().outcome, SyncOutcome::TooLarge);
        QCOMPARE(rig.Record().step, ClockStep::Forward(qint64(replySeconds) * 1000000 + 500000));
        rig.Walk(Now().addSecs(replySeconds), true);
        QCOMPARE(rig.clock.steps.size(), 1);
    }

    // A time before the release date or from 2100 on is never taken, asked
    // for or not, and a readable reply refused ends the walk: the next
    // entry is not asked for a more agreeable answer.
    void implausibleTimeIsRefused_data()
    {
        QTest::addColumn<QDateTime>("reply");
        QTest::addColumn<bool>("interactive");
        QTest::newRow("before the release date") << Now().addYears(-27) << false;
        QTest::newRow("before the release date, asked for") << Now().addYears(-27) << true;
        QTest::newRow("2100, asked for") << QDateTime(QDate(2100, 1, 2), QTime(12, 0)) << true;
    }
    void implausibleTimeIsRefused()
    {
        QFETCH(QDateTime, reply);
        QFETCH(bool, interactive);
        Rig rig;
        rig.Walk(reply, interactive, {"odd.test", "next.test"});
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.resolver.Names(), QStringList{"odd.test"});
        QCOMPARE(rig.ended.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::Implausible);
        QCOMPARE(r.refusal, ClockResult::Implausible);
        QCOMPARE(r.server, QStringLiteral("odd.test"));
        QCOMPARE(r.instant, reply.addMSecs(500)); // what the server offered
    }

    // A clock before the release date (a dead battery): a walk nobody asked
    // for takes no change on one server's word. The next entry that answers
    // must agree within 2 s (the fake clock stands still: round trips are 0).
    void deadBatteryTwoThatAgreeSetTheClock_data()
    {
        QTest::addColumn<int>("apart");
        QTest::newRow("the same second") << 0;
        QTest::newRow("2 s apart") << 2;
        QTest::newRow("2 s apart the other way") << -2;
    }
    void deadBatteryTwoThatAgreeSetTheClock()
    {
        QFETCH(int, apart);
        DeadClock rig;
        QCOMPARE(rig.resolver.Names(), QStringList({"a.test", "b.test"}));
        QVERIFY(rig.ended.isEmpty());
        QVERIFY(rig.clock.steps.isEmpty());
        rig.Answer(rig.first.addSecs(apart));
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().server, QStringLiteral("a.test"));
        QCOMPARE(rig.clock.steps.first().Local(), rig.first.addMSecs(500));
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::Stepped);
        QCOMPARE(r.server, QStringLiteral("a.test"));
        QVERIFY(r.deadBattery);
        QCOMPARE(r.witness, QStringLiteral("b.test"));
    }

    // ... otherwise both answers go to the record and nothing changes.
    void deadBatteryTwoThatDisagreeLeaveTheClock_data()
    {
        QTest::addColumn<QDateTime>("second");
        const QDateTime first = Now().addSecs(2000000);
        QTest::newRow("3 s apart") << first.addSecs(3);
        QTest::newRow("decades behind the first") << first.addSecs(-2000000000);
        QTest::newRow("also before the release date") << Now().addYears(-2);
    }
    void deadBatteryTwoThatDisagreeLeaveTheClock()
    {
        QFETCH(QDateTime, second);
        DeadClock rig;
        rig.Answer(second);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.ended.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, SyncOutcome::Disagreed);
        QCOMPARE(r.server, QStringLiteral("a.test"));
        QCOMPARE(r.witness, QStringLiteral("b.test"));
        QVERIFY(r.witnessStep.has_value());
        QCOMPARE(r.instant, rig.first.addMSecs(500)); // what the first offered
    }

    // No other entry answers: the one answer is taken from a list of one;
    // from a longer list nothing changes, and the record names what the
    // first offered.
    void deadBatteryWithoutASecond_data()
    {
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("steps");
        QTest::newRow("a list of one: taken") << 1 << true;
        QTest::newRow("two listed: not confirmed") << 2 << false;
    }
    void deadBatteryWithoutASecond()
    {
        QFETCH(int, listed);
        QFETCH(bool, steps);
        DeadClock rig(false, listed);
        if (listed > 1)
            rig.NotFound(); // b.test
        QCOMPARE(rig.clock.steps.size(), steps ? 1 : 0);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, steps ? SyncOutcome::Stepped : SyncOutcome::Unconfirmed);
        QCOMPARE(r.server, QStringLiteral("a.test"));
        QCOMPARE(r.step.value_or(ClockStep{}).Usec(),
                 (Now().addYears(-30).msecsTo(rig.first) + 500) * 1000);
        QVERIFY(r.deadBattery);
        QVERIFY(r.witness.isEmpty());
        QVERIFY(!r.witnessStep);
        QCOMPARE(r.tried.size(), listed); // the walk's record names every entry it tried
        if (steps)
            QCOMPARE(rig.clock.steps.first().Local(), rig.first.addMSecs(500));
    }

    // Asked for: one server is enough.
    void deadBatteryAskedForTakesOneServer()
    {
        DeadClock rig(true);
        QCOMPARE(rig.resolver.Names(), QStringList{"a.test"});
        QCOMPARE(rig.clock.steps.size(), 1);
        QVERIFY(rig.clock.steps.first().interactive);
        QCOMPARE(rig.Record().outcome, SyncOutcome::Stepped);
        QVERIFY(!rig.Record().deadBattery);
    }

    // A new walk keeps nothing of the last one's course: a first answer left
    // waiting for a second is gone.
    void beginForgetsTheLastWalk()
    {
        DeadClock rig;
        rig.clock.Set(Now());
        rig.Walk(Now().addSecs(30), false, {"b.test"});
        QCOMPARE(rig.clock.steps.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.server, QStringLiteral("b.test"));
        QVERIFY(!r.deadBattery);
        QVERIFY(r.witness.isEmpty());
    }

    // A walk let go while its step awaits the answer: the late answer ends
    // nothing.
    void droppedWalkIgnoresTheLateAnswer()
    {
        Rig rig;
        rig.clock.deferred = true;
        rig.Walk(Now().addSecs(30), false);
        QVERIFY(rig.course->ChangingClock());
        rig.course.reset();
        QVERIFY(rig.clock.Answer());
        QVERIFY(rig.ended.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWalkCourse)
#include "tst_walk_course.moc"

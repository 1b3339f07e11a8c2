// A walk's course from an entry's readable answer to its end, on its own:
// answers handed in as the entry walk hands them, a clock that steps at
// once, and what the course ends with turned into the walk's record.
#include "FakeClock.h"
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

struct Rig {
    FakeClock clock{Now()};
    qint64 steadyUsec = 0;
    ClockCorrector corrector{clock, MonotonicClock([this] { return steadyUsec; }), {}};
    int askedAnother = 0;
    QList<WalkFacts> ended;
    // One reply decides here; refinement has its own tests.
    WalkCourse course{clock,
                      corrector,
                      {},
                      std::nullopt,
                      {[this] { ++askedAnother; }, [](const QString &) {},
                       [this](const WalkFacts &facts) { ended << facts; }}};

    // `server`'s reply names the second `t`; it came `roundTripMs` after the
    // connection, and the clock reads its arrival.
    void Answer(const QString &server, const QDateTime &t, int roundTripMs = 0)
    {
        ClockSample sample;
        sample.serverSecondUtc = t.toSecsSinceEpoch();
        sample.arrivedUsec = clock.MicrosecondsSinceEpoch();
        sample.sentUsec = sample.arrivedUsec - qint64(roundTripMs) * 1000;
        course.Answered({server, kA, sample});
    }
    // A new walk that `server` answers with `t`.
    void Walk(const QDateTime &t, bool interactive, const QString &server = QStringLiteral("far.test"))
    {
        course.Begin(interactive, 13);
        Answer(server, t);
    }
    SyncRecord Record() const { return BuildRecord(ended.last()); }
};

// A clock before the release date and the first server's answer, some 23
// days after the floor's day.
struct DeadClock : Rig {
    const QDateTime first = Now().addSecs(2000000); // as the rows below name it
    explicit DeadClock(bool interactive = false)
    {
        clock.Set(Now().addYears(-30));
        Walk(first, interactive, QStringLiteral("a.test"));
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
        rig.course.Begin(false, 13);
        rig.clock.Advance(2);                                             // the reply takes 2 s to come
        rig.Answer(QStringLiteral("good.test"), Now().addSecs(60), 2000); // its second: Now() + 60 s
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
        QTest::addColumn<qint64>("widthUsec");
        QTest::addColumn<bool>("bounded");
        QTest::newRow("millisecond reading") << qint64(1000) << true;
        QTest::newRow("whole seconds") << qint64(1000000) << false;
    }
    void stepHandsTheShownBoundToTheKernel()
    {
        QFETCH(qint64, widthUsec);
        QFETCH(bool, bounded);
        Rig rig;
        rig.course.Begin(false, 13);
        ClockSample sample;
        sample.serverSecondUtc = Now().addSecs(60).toSecsSinceEpoch();
        sample.serverPartUsec = 250000;
        sample.serverWidthUsec = widthUsec;
        sample.arrivedUsec = rig.clock.MicrosecondsSinceEpoch();
        sample.sentUsec = sample.arrivedUsec - 4000;
        rig.course.Answered({QStringLiteral("fine.test"), kA, sample});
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
        rig.Walk(reply, interactive, QStringLiteral("odd.test"));
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.askedAnother, 0);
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
        QCOMPARE(rig.askedAnother, 1);
        QVERIFY(rig.ended.isEmpty());
        QVERIFY(rig.clock.steps.isEmpty());
        rig.Answer(QStringLiteral("b.test"), rig.first.addSecs(apart));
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
        rig.Answer(QStringLiteral("b.test"), second);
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
        DeadClock rig;
        rig.course.ListDone(listed);
        QCOMPARE(rig.clock.steps.size(), steps ? 1 : 0);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.outcome, steps ? SyncOutcome::Stepped : SyncOutcome::Unconfirmed);
        QCOMPARE(r.server, QStringLiteral("a.test"));
        QCOMPARE(r.step.value_or(ClockStep{}).Usec(),
                 (Now().addYears(-30).msecsTo(rig.first) + 500) * 1000);
        QVERIFY(r.deadBattery);
        QVERIFY(r.witness.isEmpty());
        QVERIFY(!r.witnessStep);
        if (steps)
            QCOMPARE(rig.clock.steps.first().Local(), rig.first.addMSecs(500));
    }

    // Asked for: one server is enough.
    void deadBatteryAskedForTakesOneServer()
    {
        DeadClock rig(true);
        QCOMPARE(rig.askedAnother, 0);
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
        rig.Walk(Now().addSecs(30), false, QStringLiteral("b.test"));
        QCOMPARE(rig.clock.steps.size(), 1);
        const SyncRecord r = rig.Record();
        QCOMPARE(r.server, QStringLiteral("b.test"));
        QVERIFY(!r.deadBattery);
        QVERIFY(r.witness.isEmpty());
    }

    // A walk dropped while its step awaits the answer: the late answer ends
    // nothing.
    void droppedWalkIgnoresTheLateAnswer()
    {
        Rig rig;
        rig.clock.deferred = true;
        rig.Walk(Now().addSecs(30), false);
        rig.course.Stop();
        QVERIFY(rig.clock.Answer());
        QVERIFY(rig.ended.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWalkCourse)
#include "tst_walk_course.moc"

// One daytime exchange, driven by hand: what each way a connection can go
// becomes, and the send and arrival stamps it reads off the local clock.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "net/DaytimeQuery.h"

#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {
const QHostAddress kA(QStringLiteral("192.0.2.1"));

struct Rig {
    FakeClock clock{AfterFloor()};
    FakeConnection connectionPart;
    ManualTimer timerPart;
    FakeConnection *connection = &connectionPart;
    ManualTimer *timer = &timerPart;
    DaytimeQuery query{clock, {connectionPart, timerPart}};
    QList<DaytimeQuery::Result> results;
    int connected = 0;

    void Ask(bool fromConnected)
    {
        query.Ask(
            kA, 13, {3000, fromConnected}, [this](const DaytimeQuery::Result &r) { results << r; },
            [this] { ++connected; });
    }
    qint64 Usec(int ms) const { return AfterFloor().addMSecs(ms).toMSecsSinceEpoch() * 1000; }
};

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}
} // namespace

class TestDaytimeQuery : public QObject {
    Q_OBJECT
private slots:
    // The sample: sent when the connection started, arrived when the first
    // bytes were seen (not when the line was whole), and the server's second.
    void answerIsStamped()
    {
        Rig rig;
        rig.Ask(true);
        QCOMPARE(rig.connection->attempts, QList<QHostAddress>{kA});
        QVERIFY(!rig.timer->active); // the caller bounds the connecting
        rig.clock.Advance(1);
        rig.connection->Accept();
        QCOMPARE(rig.connected, 1);
        QVERIFY(rig.timer->active);
        QCOMPARE(rig.timer->interval, 3000);
        const QByteArray reply = ReplyFor(AfterFloor(60));
        rig.connection->Say(reply.left(5));
        rig.clock.Advance(1);
        rig.connection->Say(reply.mid(5));
        QCOMPARE(rig.results.size(), 1);
        const DaytimeQuery::Result r = rig.results.first();
        QCOMPARE(r.fate, EntryFate::Answered);
        QCOMPARE(r.sample.sentUsec, rig.Usec(0));
        QCOMPARE(r.sample.arrivedUsec, rig.Usec(1000));
        QCOMPARE(r.sample.serverSecondUtc, AfterFloor(60).toSecsSinceEpoch());
        QVERIFY(!rig.query.Running());
        QVERIFY(!rig.connection->connected); // one line is all it says
    }

    // Each way an exchange gives no time.
    // Where the connection has the kernel's stamp of the first bytes, the
    // arrival is the clock's reading less the stamp's age; a stamp that
    // cannot be this reply's (older than the connection, or than the wait)
    // and none at all leave the reading of the moment.
    void arrivalFromTheKernelStamp_data()
    {
        QTest::addColumn<std::optional<qint64>>("age");
        QTest::addColumn<int>("arrivedMs"); // after the start
        QTest::addColumn<bool>("kernel");
        QTest::newRow("no stamp") << std::optional<qint64>() << 2000 << false;
        QTest::newRow("stamped 300 ms before it was read") << std::optional<qint64>(300000) << 1700 << true;
        QTest::newRow("stamped as it was read") << std::optional<qint64>(0) << 2000 << true;
        QTest::newRow("before the connection began") << std::optional<qint64>(2000001) << 2000 << false;
        QTest::newRow("after it was read (the kernel's clock set back)")
            << std::optional<qint64>(-5000) << 2000 << false;
    }
    void arrivalFromTheKernelStamp()
    {
        QFETCH(std::optional<qint64>, age);
        QFETCH(int, arrivedMs);
        QFETCH(bool, kernel);
        Rig rig;
        rig.Ask(false);
        rig.clock.Advance(1);
        rig.connection->Accept();
        rig.clock.Advance(1);
        rig.connection->arrivalAge = age;
        rig.connection->Say(ReplyFor(AfterFloor(60)));
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results[0].fate, EntryFate::Answered);
        QCOMPARE(rig.results[0].sample.sentUsec, rig.Usec(0));
        QCOMPARE(rig.results[0].sample.arrivedUsec, rig.Usec(arrivedMs));
        QCOMPARE(rig.results[0].sample.kernelStamped, kernel);
    }

    void refused()
    {
        Rig rig;
        rig.Ask(true);
        rig.connection->Refuse();
        QCOMPARE(rig.results.size(), 1);
        QCOMPARE(rig.results.first().fate, EntryFate::Refused);
    }
    void mute()
    {
        Rig rig;
        rig.Ask(true);
        rig.connection->Accept();
        QVERIFY(rig.timer->Fire());
        QCOMPARE(rig.results.first().fate, EntryFate::Mute);
    }
    void closedWithoutAWord()
    {
        Rig rig;
        rig.Ask(true);
        rig.connection->Accept();
        rig.connection->Close();
        QCOMPARE(rig.results.first().fate, EntryFate::Closed);
    }
    void unreadable()
    {
        Rig rig;
        rig.Ask(true);
        rig.connection->Accept();
        rig.connection->Say("Hello, this is no time at all\r\n");
        QCOMPARE(rig.results.first().fate, EntryFate::Unreadable);
    }

    // Counted from the start, the wait also bounds the connecting; a line
    // without its end is read when the wait runs out.
    void waitFromTheStart()
    {
        Rig silent;
        silent.Ask(false);
        QVERIFY(silent.timer->active);
        QVERIFY(silent.timer->Fire());
        QCOMPARE(silent.results.first().fate, EntryFate::Silent);

        Rig unended;
        unended.Ask(false);
        unended.connection->Accept();
        QByteArray reply = ReplyFor(AfterFloor(60));
        reply.chop(2);
        unended.connection->Say(reply);
        QVERIFY(unended.results.isEmpty());
        QVERIFY(unended.timer->Fire());
        QCOMPARE(unended.results.first().fate, EntryFate::Answered);
    }

    // Stopped, it reports nothing, whatever the connection does later.
    void stoppedSaysNothing()
    {
        Rig rig;
        rig.Ask(true);
        rig.connection->Accept();
        rig.query.Stop();
        QVERIFY(!rig.connection->connected);
        QVERIFY(!rig.timer->active);
        rig.connection->Say(ReplyFor(AfterFloor(60)));
        QVERIFY(rig.results.isEmpty());
    }

    // The connection and the timer are lent: a query that has ended leaves
    // them to the next one, even as it goes away.
    void endedQueryLeavesThePartsAlone()
    {
        FakeClock clock{AfterFloor()};
        FakeConnection connection;
        ManualTimer timer;
        auto first = std::make_unique<DaytimeQuery>(clock, DaytimeQuery::Parts{connection, timer});
        int firstResults = 0;
        first->Ask(kA, 13, {3000, true}, [&](const DaytimeQuery::Result &) { ++firstResults; });
        connection.Refuse();
        DaytimeQuery next(clock, {connection, timer});
        QList<DaytimeQuery::Result> results;
        next.Ask(kA, 13, {3000, false}, [&](const DaytimeQuery::Result &r) { results << r; });
        first->Stop();
        first.reset();
        QVERIFY(connection.connecting);
        QVERIFY(timer.active);
        connection.Accept();
        connection.Say(ReplyFor(AfterFloor(60)));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().fate, EntryFate::Answered);
        QCOMPARE(firstResults, 1);
    }
};

QTEST_GUILESS_MAIN(TestDaytimeQuery)
#include "tst_daytime_query.moc"

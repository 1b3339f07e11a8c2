// The walk that refines its first reply, driven by hand: a fake server that
// reads its own clock (the local clock plus its offset) when a connection
// reaches it, one-way delays that may differ, and the local clock moved by
// the test as the walk's timers run out. What the walk ends with is checked
// against the offset the server really has.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "core/Options.h"
#include "net/SyncClient.h"

#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};
const QHostAddress kA(QStringLiteral("192.0.2.1"));

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

// How a server writes its time: the classic line in whole seconds, NIST's
// line (its time code sent 50 ms ahead of its clock, with its health and
// leap-second digits), or ISO 8601 with milliseconds.
enum class Form { Classic, Nist, IsoMs };

// A daytime server whose clock is `offsetMs` ahead of the local one, behind
// a path that takes `outMs` there and `backMs` back.
struct FakeServer {
    qint64 offsetMs = 0;
    qint64 outMs = 0;
    qint64 backMs = 0;
    Form form = Form::Classic;
    int health = 0;
    int leap = 0;

    // The reply when the server's clock reads `t`.
    QByteArray Reply(const QDateTime &t) const
    {
        switch (form) {
        case Form::Classic:
            return ReplyFor(t);
        case Form::Nist: {
            const QDateTime code = t.toUTC().addMSecs(50);
            return QStringLiteral("\n%1 %2 00 %3 %4  50.0 UTC(NIST) *\n")
                .arg(code.date().toJulianDay() - 2400001)
                .arg(code.toString(QStringLiteral("yy-MM-dd HH:mm:ss")))
                .arg(leap)
                .arg(health)
                .toLatin1();
        }
        case Form::IsoMs:
            return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ\r\n")).toLatin1();
        }
        return {};
    }
};

struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, kIdentity};
    FakeClock clock{AfterFloor()};
    FakeWalk walk;
    std::unique_ptr<SyncClient> client;
    QList<SyncRecord> records;
    QList<qint64> sentMs; // local clock at each connection of the last walk
    // Between two probes the server's clock jumps by this, once, after the
    // given number of connections.
    qint64 jumpMs = 0;
    int jumpAfter = -1;
    bool refuseProbes = false;

    Rig()
    {
        store.Seed(kIdentity.ExeName, QLatin1String(Keys::NumberOfServers), QStringLiteral("1"));
        store.Seed(kIdentity.ExeName, Keys::Server(0), QStringLiteral("time.example"));
        options.LoadSettings();
        walk.refine = SyncParts{}.refine; // as the program refines
        client = std::make_unique<SyncClient>(options.Settings(), clock, walk.Parts());
        QObject::connect(client.get(), &SyncClient::WalkEnded,
                         [this](const SyncRecord &r) { records << r; });
    }
    // A slew the fake clock holds back, taken up here as the kernel would
    // (500 ppm): the server it was measured against comes nearer.
    FakeServer *slewedTowards = nullptr;
    qint64 slewLeftUsec = 0;
    qint64 slewTakenUsec = 0;
    void Advance(qint64 ms)
    {
        clock.Set(clock.LocalNow().addMSecs(ms));
        walk.steadyMs += ms;
        if (slewedTowards) {
            const qint64 before = slewTakenUsec / 1000;
            slewTakenUsec += std::min(slewLeftUsec - slewTakenUsec, ms / 2);
            slewedTowards->offsetMs -= slewTakenUsec / 1000 - before;
        }
    }
    // One connection reaches the server and is answered.
    void Serve(FakeConnection *c, FakeServer &s)
    {
        sentMs << clock.LocalNow().toMSecsSinceEpoch();
        if (sentMs.size() - 1 == jumpAfter)
            s.offsetMs += jumpMs;
        Advance(s.outMs);
        const QByteArray text = s.Reply(clock.LocalNow().addMSecs(s.offsetMs));
        Advance(s.backMs);
        c->Accept();
        c->Say(text);
    }
    // One whole walk, the user's or the timer's; its record.
    SyncRecord Walk(FakeServer &s, bool tick = false)
    {
        sentMs.clear();
        const qsizetype before = records.size();
        if (tick)
            client->SocketClient_Timer();
        else
            client->Connect();
        walk.resolver->AnswerLast({kA});
        if (walk.polite->Active()) { // timed at a carried estimate's tick
            Advance(walk.polite->interval);
            walk.polite->Fire();
        }
        Serve(walk.connection, s);
        while (records.size() == before && walk.probeStart->Active()) {
            Advance(walk.probeStart->interval);
            walk.probeStart->Fire();
            if (walk.probe->connecting) {
                if (refuseProbes) {
                    sentMs << clock.LocalNow().toMSecsSinceEpoch();
                    walk.probe->Refuse();
                } else {
                    Serve(walk.probe, s);
                }
            }
        }
        return records.size() > before ? records.last() : SyncRecord{};
    }
    qint64 ClosestSpacingMs() const
    {
        qint64 closest = LLONG_MAX;
        for (qsizetype i = 1; i < sentMs.size(); ++i)
            closest = std::min(closest, sentMs[i] - sentMs[i - 1]);
        return closest;
    }
};

qint64 AppliedUsec(const SyncRecord &r)
{
    return r.outcome == SyncOutcome::Stepped ? r.step->Usec() : 0;
}

} // namespace

Q_DECLARE_METATYPE(Form)

class TestPreciseWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Offsets spread over a second, on a quick path and on slow ones, the
    // same both ways or not: the clock ends within the uncertainty the
    // record states (plus half the difference of the two one-way delays,
    // which no reading can see, and the fake clock's millisecond), by a slew
    // under half a second and a step above; politely.
    void endsWithinWhatItStates_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<qint64>("outMs");
        QTest::addColumn<qint64>("backMs");
        const qint64 offsets[] = {370, -370, 137, 999, -999, 5, 611, 1200};
        const struct {
            const char *name;
            qint64 out, back;
        } paths[] = {{"loopback", 0, 1}, {"25 ms each way", 25, 25}, {"5 out, 45 back", 5, 45}};
        for (const auto &p : paths)
            for (qint64 o : offsets)
                QTest::addRow("%s, server %+lld ms", p.name, qlonglong(o)) << o << p.out << p.back;
    }
    void endsWithinWhatItStates()
    {
        QFETCH(qint64, offsetMs);
        QFETCH(qint64, outMs);
        QFETCH(qint64, backMs);
        Rig rig;
        FakeServer server{offsetMs, outMs, backMs};
        const SyncRecord r = rig.Walk(server);

        QVERIFY(r.Synchronised());
        QVERIFY(r.uncertaintyUsec.has_value());
        const qint64 residualUsec = offsetMs * 1000 - AppliedUsec(r);
        // Left alone, the estimate itself lies within the uncertainty of 0.
        const qint64 stated = (r.outcome == SyncOutcome::InStep ? 2 : 1) * *r.uncertaintyUsec;
        const qint64 allowedUsec = stated + std::llabs(outMs - backMs) * 500 + 1000;
        QVERIFY2(std::llabs(residualUsec) <= allowedUsec,
                 qPrintable(
                     QStringLiteral("off by %1 us, allowed %2 us").arg(residualUsec).arg(allowedUsec)));
        // Refinement gets close: 5 ms plus half the round trip, or the limits
        // hit first; left alone, the offset kept (no more than that) is shown too.
        QVERIFY2(*r.uncertaintyUsec <=
                     (r.outcome == SyncOutcome::InStep ? 2 : 1) * (5000 + (outMs + backMs) * 500) + 1000,
                 qPrintable(QString::number(*r.uncertaintyUsec)));
        if (std::llabs(offsetMs) < 500 && std::llabs(residualUsec) != std::llabs(offsetMs * 1000)) {
            QVERIFY(r.slewed);
            QCOMPARE(rig.clock.slews.size(), 1);
            QVERIFY(rig.clock.steps.isEmpty());
        } else if (std::llabs(offsetMs) > 550) {
            QVERIFY(!r.slewed);
            QCOMPARE(rig.clock.steps.size(), 1);
        }
        QVERIFY(rig.sentMs.size() <= 10);
        QVERIFY2(rig.ClosestSpacingMs() >= 4000, qPrintable(QString::number(rig.ClosestSpacingMs())));
        QVERIFY(rig.sentMs.last() - rig.sentMs.first() <= 45000);
    }

    // Servers that say more than whole seconds, on loopback. NIST's time
    // code is sent 50 ms ahead: taken back once, the clock ends within 10 ms
    // of the server's clock. Milliseconds need no probe after the first
    // reply. A server that says it may be off by up to 5 s (or, in
    // maintenance, 1 s) is not refined, and moves the clock only when it is
    // off by more than that. Each shows a "±" that holds.
    void serversThatSayMore_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<int>("health");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("connections"); // at most
        QTest::addColumn<qint64>("withinMs"); // of the server's clock, at most (0: whatever the "±" says)
        QTest::newRow("NIST, 50 ms ahead, clock 370 ms slow")
            << Form::Nist << 0 << 370LL << true << 10 << 10LL;
        QTest::newRow("NIST, 50 ms ahead, clock 40 ms fast")
            << Form::Nist << 0 << -40LL << true << 10 << 10LL;
        QTest::newRow("NIST, 50 ms ahead, clock right") << Form::Nist << 0 << 0LL << false << 10 << 10LL;
        QTest::newRow("ISO with milliseconds, 370 ms") << Form::IsoMs << 0 << 370LL << true << 1 << 10LL;
        QTest::newRow("ISO with milliseconds, 1.2 s") << Form::IsoMs << 0 << 1200LL << true << 1 << 10LL;
        QTest::newRow("ISO with milliseconds, 3 ms") << Form::IsoMs << 0 << 3LL << true << 1 << 10LL;
        QTest::newRow("NIST, may be 5 s off, 3 s off") << Form::Nist << 1 << 3000LL << false << 1 << 0LL;
        QTest::newRow("NIST, may be 5 s off, 8 s off") << Form::Nist << 1 << -8000LL << true << 1 << 0LL;
        QTest::newRow("NIST, maintenance, 700 ms off") << Form::Nist << 4 << 700LL << false << 1 << 0LL;
        QTest::newRow("NIST, maintenance, 3 s off") << Form::Nist << 4 << 3000LL << true << 1 << 0LL;
    }
    void serversThatSayMore()
    {
        QFETCH(Form, form);
        QFETCH(int, health);
        QFETCH(qint64, offsetMs);
        QFETCH(bool, moved);
        QFETCH(int, connections);
        QFETCH(qint64, withinMs);
        Rig rig;
        FakeServer server{offsetMs, 0, 1, form, health};
        const SyncRecord r = rig.Walk(server);

        QVERIFY(r.Synchronised());
        QCOMPARE(r.outcome == SyncOutcome::Stepped, moved);
        QVERIFY2(rig.sentMs.size() <= connections, qPrintable(QString::number(rig.sentMs.size())));
        QVERIFY(r.uncertaintyUsec.has_value());
        const qint64 residualUsec = std::llabs(offsetMs * 1000 - AppliedUsec(r));
        QVERIFY2(
            residualUsec <= *r.uncertaintyUsec,
            qPrintable(
                QStringLiteral("off by %1 us, shown %2 us").arg(residualUsec).arg(*r.uncertaintyUsec)));
        if (withinMs > 0)
            QVERIFY2(residualUsec <= withinMs * 1000, qPrintable(QString::number(residualUsec)));
        if (health == 1)
            QVERIFY(*r.uncertaintyUsec >= 5000000);
    }

    // The next walk to a server that writes milliseconds starts from what
    // the last one learnt, and costs one connection, two with a confirmation.
    // The first walk steps, so that no slew of ours is still under way when
    // the next one starts (the fake clock takes slews at once).
    void millisecondsCostOneConnectionAWalk()
    {
        Rig rig;
        FakeServer server{750, 0, 1, Form::IsoMs};
        const SyncRecord first = rig.Walk(server);
        QCOMPARE(rig.sentMs.size(), 1);
        QVERIFY(!first.slewed);
        server.offsetMs -= AppliedUsec(first) / 1000;
        for (int i = 0; i < 3; ++i) {
            rig.Advance(60 * 1000);
            const SyncRecord later = rig.Walk(server, true);
            QVERIFY(later.Synchronised());
            QVERIFY2(rig.sentMs.size() <= 2, qPrintable(QString::number(rig.sentMs.size())));
            QVERIFY(std::llabs(server.offsetMs * 1000 - AppliedUsec(later)) <= *later.uncertaintyUsec);
            server.offsetMs -= AppliedUsec(later) / 1000;
        }
    }

    // A NIST server that announces a leap second at the end of this month:
    // a walk within 10 s of that midnight takes its first reply alone, to
    // the second; one a minute before it refines as ever, and stops short
    // of the margin.
    void leapSecondMonthEnd_data()
    {
        QTest::addColumn<qint64>("beforeMs"); // the walk starts this long before the month's end
        QTest::addColumn<bool>("refines");
        QTest::newRow("a minute before") << 60000LL << true;
        QTest::newRow("6 s before") << 6000LL << false;
        QTest::newRow("3 s after") << -3000LL << false;
    }
    void leapSecondMonthEnd()
    {
        QFETCH(qint64, beforeMs);
        QFETCH(bool, refines);
        Rig rig;
        const QDate day = rig.clock.LocalNow().toUTC().date();
        const QDateTime monthEnd(QDate(day.year(), day.month(), 1).addMonths(1), QTime(0, 0), Qt::UTC);
        rig.clock.Set(monthEnd.addMSecs(-beforeMs).toLocalTime());
        FakeServer server{300, 0, 1, Form::Nist, 0, 1};
        const SyncRecord r = rig.Walk(server);
        QVERIFY(r.Synchronised());
        QCOMPARE(rig.sentMs.size() > 1, refines);
        for (qint64 sent : rig.sentMs.mid(1))
            QVERIFY(std::llabs(sent + 300 - monthEnd.toMSecsSinceEpoch()) >= 10000);
    }

    // A clock that is right is left alone, and the record says how sure.
    void rightClockLeftAlone()
    {
        Rig rig;
        FakeServer server{0, 2, 2};
        const SyncRecord r = rig.Walk(server);
        QCOMPARE(r.outcome, SyncOutcome::InStep);
        QCOMPARE(r.step->Usec(), 0);
        QVERIFY(rig.clock.slews.isEmpty() && rig.clock.steps.isEmpty());
        QVERIFY(*r.uncertaintyUsec <= 10000);
        QVERIFY(rig.sentMs.size() > 1);
    }

    // A server whose clock jumps between probes, a few seconds either way, or
    // a probe that is refused: refinement ends at once and the walk takes
    // what the earlier readings said, nothing near the jump.
    void troubleEndsRefinement_data()
    {
        QTest::addColumn<qint64>("jumpMs");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("server jumps 3 s ahead") << qint64(3000) << false;
        QTest::newRow("server jumps 1 h back") << qint64(-3600000) << false;
        QTest::newRow("probe refused") << qint64(0) << true;
    }
    void troubleEndsRefinement()
    {
        QFETCH(qint64, jumpMs);
        QFETCH(bool, refuse);
        Rig rig;
        rig.jumpMs = jumpMs;
        rig.jumpAfter = 3; // the fourth connection sees the jump
        FakeServer server{250, 10, 10};
        if (refuse) {
            // The first probe after the reply is refused.
            rig.refuseProbes = true;
        }
        const SyncRecord r = rig.Walk(server);
        QVERIFY(r.Synchronised());
        QCOMPARE(rig.sentMs.size(), refuse ? 2 : 4);
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY2(std::llabs(AppliedUsec(r) - 250000) <= *r.uncertaintyUsec + 1000,
                 qPrintable(QString::number(AppliedUsec(r))));
    }

    // A tick while the walk refines leaves it alone: one walk, one record,
    // and no new lookup.
    void tickDuringRefinement()
    {
        Rig rig;
        FakeServer server{300, 3, 3};
        rig.client->Connect();
        rig.walk.resolver->AnswerLast({kA});
        rig.Serve(rig.walk.connection, server);
        QVERIFY(rig.walk.probeStart->Active());
        rig.client->SocketClient_Timer();
        QCOMPARE(rig.walk.resolver->requests.size(), 1);
        QVERIFY(rig.walk.probeStart->Active());
        while (rig.records.isEmpty() && rig.walk.probeStart->Active()) {
            rig.Advance(rig.walk.probeStart->interval);
            rig.walk.probeStart->Fire();
            if (rig.walk.probe->connecting)
                rig.Serve(rig.walk.probe, server);
        }
        QCOMPARE(rig.records.size(), 1);
        QVERIFY(rig.records[0].slewed);
        QCOMPARE(rig.walk.resolver->requests.size(), 1);
    }

    // The next walk, a minute later, starts from what the last one learnt
    // (widened by the drift a minute may bring) and confirms it with one or
    // two connections; a change of the clock by someone else
    // drops it, has a walk queued, and that walk refines again.
    void laterWalksConfirmUnlessDisturbed()
    {
        Rig rig;
        // A step, which (unlike a slew) the fake clock takes as the kernel would.
        FakeServer server{1210, 4, 4};
        const SyncRecord first = rig.Walk(server);
        QCOMPARE(rig.clock.steps.size(), 1);
        server.offsetMs -= AppliedUsec(first) / 1000;
        const int firstConnections = int(rig.sentMs.size());
        QVERIFY(firstConnections > 2);

        // Walks a minute apart: each first connection is timed at the
        // carried estimate's tick, and a second checks its edge.
        QList<qsizetype> connections;
        for (int i = 0; i < 6; ++i) {
            rig.Advance(60 * 1000);
            const SyncRecord later = rig.Walk(server, true);
            QVERIFY(later.Synchronised());
            QVERIFY(std::llabs(server.offsetMs * 1000 - AppliedUsec(later)) <=
                    2 * *later.uncertaintyUsec + 1000);
            server.offsetMs -= AppliedUsec(later) / 1000;
            connections << rig.sentMs.size();
        }
        QVERIFY2(*std::max_element(connections.begin(), connections.end()) <= 2,
                 qPrintable(QString::number(*std::max_element(connections.begin(), connections.end()))));

        rig.Advance(10 * 60 * 1000);
        rig.client->ClockDisturbed();
        QVERIFY(rig.client->Walking()); // a walk is on its way
        const SyncRecord third = rig.Walk(server, true);
        QVERIFY(third.Synchronised());
        QVERIFY2(rig.sentMs.size() > 2, qPrintable(QString::number(rig.sentMs.size())));
    }

    // A slew of ours still running is not issued (nor counted) again: the
    // next walk holds its reading against where the slew ends.
    void slewUnderWayIsNotIssuedAgain()
    {
        Rig rig;
        rig.clock.holdSlews = true;
        FakeServer server{400, 4, 4};
        const SyncRecord first = rig.Walk(server);
        QCOMPARE(rig.clock.slews.size(), 1);
        QVERIFY(first.slewed);
        rig.slewedTowards = &server;
        rig.slewLeftUsec = first.step->Usec();
        rig.Advance(60 * 1000);
        QCOMPARE(server.offsetMs, 400 - 30);
        const SyncRecord second = rig.Walk(server, true);
        QCOMPARE(second.outcome, SyncOutcome::InStep);
        QCOMPARE(rig.clock.slews.size(), 1);
        QCOMPARE(second.step->Usec(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPreciseWalk)
#include "tst_precise_walk.moc"

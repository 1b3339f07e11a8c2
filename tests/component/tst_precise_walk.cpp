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

// A daytime server whose clock is `offsetMs` ahead of the local one, behind
// a path that takes `outMs` there and `backMs` back.
struct FakeServer {
    qint64 offsetMs = 0;
    qint64 outMs = 0;
    qint64 backMs = 0;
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
        walk.refine = ProbeLimits{};
        client = std::make_unique<SyncClient>(options.Settings, clock, walk.Parts());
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
        const QByteArray text = ReplyFor(clock.LocalNow().addMSecs(s.offsetMs));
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
        // Refinement gets close: 5 ms plus half the round trip, or the limits hit first.
        QVERIFY2(*r.uncertaintyUsec <= 5000 + (outMs + backMs) * 500 + 1000,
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

// The refinement of a walk against one server: a simulated server with its
// own offset clock answers whole seconds over a path with given delays, and
// the plan times the probes. Nothing here reads the real clock; the local
// clock is the simulation's true time.
#include "ReleaseFloor.h"
#include "core/CarriedEstimate.h"
#include "core/ClockDecider.h"
#include "core/ProbePlan.h"

#include <QtTest>
#include <cstdlib>
#include <functional>

using namespace bw;

namespace {
constexpr qint64 kMs = 1000;
constexpr qint64 kSec = 1000000;

qint64 FloorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct Path {
    qint64 outUsec = 50;   // connect() until the server reads its clock
    qint64 backUsec = 50;  // the server's reading until our first byte
    qint64 jitterUsec = 0; // each way may take up to this much longer
};

// How a server writes its time: whole seconds, or a fraction to
// `resolution`; the time code sent `advance` ahead of its clock (NIST's
// msADV); a leap second it announces (0: none).
struct Form {
    qint64 resolution = kSec;
    qint64 advance = 0;
    qint64 leapAt = 0;
};

// A daytime server whose clock runs `offset(local instant)` ahead of ours.
struct Server {
    std::function<qint64(qint64)> offset;
    Path path;
    Form form{};
    quint32 rng = 12345;

    qint64 Jitter()
    {
        rng = rng * 1664525u + 1013904223u;
        return path.jitterUsec ? qint64(rng >> 8) % (path.jitterUsec + 1) : 0;
    }
    ClockSample Probe(qint64 sentUsec)
    {
        const qint64 readAt = sentUsec + path.outUsec + Jitter();
        const qint64 serverNow = readAt + offset(readAt);
        // What the reply reads, and the span it leaves the server's clock in.
        const qint64 code = serverNow + form.advance;
        const qint64 second = FloorDiv(code, kSec);
        const qint64 fraction = FloorDiv(code - second * kSec, form.resolution) * form.resolution;
        ClockSample s{second, sentUsec, readAt + path.backUsec + Jitter(), false};
        s.serverPartUsec = fraction - form.advance;
        s.serverWidthUsec = form.resolution;
        s.leapAtUsec = form.leapAt;
        return s;
    }
};

struct Walk {
    ProbePlan plan;
    QList<qint64> sends;
    qint64 endUsec = 0;
};

// Runs one walk from `startUsec`: the plan says when, the server answers.
// `fails`: the connection with this number (1 = first) gets no reply.
Walk RunWalk(Server &server, qint64 startUsec, const std::optional<OffsetEstimate> &seed = {},
             ProbeLimits limits = {}, int fails = 0)
{
    Walk w{ProbePlan(startUsec, limits), {}, startUsec};
    if (seed)
        w.plan.Seed(*seed);
    while (const std::optional<qint64> send = w.plan.Next(w.endUsec)) {
        w.sends << *send;
        if (w.sends.size() == fails) {
            w.plan.Failed(*send);
            w.endUsec = *send + limits.replyWaitUsec;
            continue;
        }
        const ClockSample reading = server.Probe(*send);
        w.plan.Reading(reading);
        w.endUsec = reading.arrivedUsec;
    }
    return w;
}

// An instant of the release day's noon, plus a fraction of a second.
qint64 Start(qint64 phaseUsec)
{
    return (BW_RELEASE_FLOOR_SECONDS + 43200) * kSec + phaseUsec;
}

// Every connection at least 4 s after the one before.
qint64 ClosestSpacing(const QList<qint64> &sends)
{
    qint64 closest = 3600 * kSec;
    for (int i = 1; i < sends.size(); ++i)
        closest = std::min(closest, sends[i] - sends[i - 1]);
    return closest;
}

// Two instantaneous readings (no round trip) that pin the offset to
// [offset - half, offset + half].
OffsetEstimate Pinned(qint64 offset, qint64 half)
{
    const qint64 s = BW_RELEASE_FLOOR_SECONDS + 100000;
    const qint64 low = s * kSec - offset + half;            // names s from here on: offset >= that - half
    const qint64 high = (s + 1) * kSec - 1 - offset - half; // still names s here: offset <= ...
    OffsetEstimate e;
    e.Add({s, low, low, false});
    e.Add({s, high, high, false});
    return e;
}

using State = ProbePlan::State;
} // namespace

Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Form)
Q_DECLARE_METATYPE(bw::ProbePlan::State)

class TestProbePlan : public QObject {
    Q_OBJECT
private slots:
    // Offsets spread over a second and beyond, on loopback, behind 25 ms
    // each way, and behind 5 ms one way and 45 ms the other. In every row
    // the true offset lies within the estimate's bound, the walk is polite,
    // and the error meets the goal for its path: a few milliseconds when the
    // path is symmetric, half the asymmetry plus 10 ms when it is not.
    void bisectionFindsTheOffset_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<Path>("path");
        QTest::addColumn<qint64>("phase"); // where in its second the walk starts
        const struct {
            const char *name;
            Path path;
        } paths[] = {
            {"loopback", {40, 60, 30}},
            {"25 ms each way", {25 * kMs, 25 * kMs, 1 * kMs}},
            {"5 ms out, 45 ms back", {5 * kMs, 45 * kMs, 1 * kMs}},
            {"45 ms out, 5 ms back", {45 * kMs, 5 * kMs, 1 * kMs}},
        };
        const qint64 offsets[] = {0,          370 * kMs,  -370 * kMs, 999 * kMs,
                                  -500 * kMs, 1250 * kMs, 3 * kMs,    -3600 * kSec - 750 * kMs};
        int row = 0;
        for (const auto &p : paths) {
            for (qint64 offset : offsets) {
                const qint64 phase = (row++ * 137 * kMs) % kSec;
                QTest::addRow("%s, %+.3f s", p.name, double(offset) / kSec) << offset << p.path << phase;
            }
        }
    }
    void bisectionFindsTheOffset()
    {
        QFETCH(qint64, offset);
        QFETCH(Path, path);
        QFETCH(qint64, phase);
        Server server{[offset](qint64) { return offset; }, path};
        const qint64 start = Start(phase);
        const Walk w = RunWalk(server, start);

        QCOMPARE(w.plan.state(), State::Converged);
        const OffsetEstimate &e = w.plan.Estimate();
        const qint64 error = std::llabs(e.OffsetUsec() - offset);
        QVERIFY2(error <= e.BoundUsec(),
                 qPrintable(QStringLiteral("error %1 µs, bound %2 µs").arg(error).arg(e.BoundUsec())));
        const qint64 asymmetry = std::llabs(path.outUsec - path.backUsec);
        QVERIFY2(error <= asymmetry / 2 + path.jitterUsec + 5 * kMs, qPrintable(QString::number(error)));
        QVERIFY(e.BoundUsec() <= 5 * kMs + e.RoundTripUsec() / 2);

        QVERIFY(w.sends.size() <= 10);
        QVERIFY(ClosestSpacing(w.sends) >= 4 * kSec);
        QVERIFY(w.endUsec - start <= 45 * kSec);
    }

    // The server's clock is stepped between two probes. A step that changes
    // the second it names is seen and ends the refinement with what came
    // before; a smaller one cannot be told from a true answer, but the
    // estimate stays between the old offset and the new: nothing wild.
    void serverClockJumps_data()
    {
        QTest::addColumn<qint64>("jump");
        QTest::addColumn<bool>("seen");
        QTest::newRow("2 s ahead") << 2 * kSec << true;
        QTest::newRow("1.5 s back") << -1500 * kMs << true;
        QTest::newRow("300 ms ahead") << 300 * kMs << false;
        QTest::newRow("300 ms back") << -300 * kMs << false;
    }
    void serverClockJumps()
    {
        QFETCH(qint64, jump);
        QFETCH(bool, seen);
        const qint64 before = 420 * kMs;
        const qint64 start = Start(0);
        const qint64 jumpAt = start + 10 * kSec; // after the third probe
        Server server{[=](qint64 t) { return t < jumpAt ? before : before + jump; }, {40, 60, 0}};
        const Walk w = RunWalk(server, start);

        const OffsetEstimate &e = w.plan.Estimate();
        QCOMPARE(w.plan.state() == State::Disagreed, seen);
        if (seen) {
            QVERIFY(std::llabs(e.OffsetUsec() - before) <= e.BoundUsec());
            QCOMPARE(e.Readings(), 3);
        }
        const qint64 low = std::min(before, before + jump) - e.BoundUsec();
        const qint64 high = std::max(before, before + jump) + e.BoundUsec();
        QVERIFY(e.OffsetUsec() >= low && e.OffsetUsec() <= high);
        QVERIFY(w.sends.size() <= 10);
    }

    // A walk ends its refinement early and keeps what it has.
    void refinementEnds_data()
    {
        QTest::addColumn<qint64>("lateStart"); // the first reply came this long after the walk began
        QTest::addColumn<int>("connections");  // allowed to this server
        QTest::addColumn<int>("fails");        // this connection gets no reply (0: none)
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("made");
        QTest::newRow("third probe refused") << qint64(0) << 10 << 3 << State::ProbeFailed << 3;
        QTest::newRow("first reply 33 s into the walk") << 33 * kSec << 10 << 0 << State::OutOfTime << 2;
        QTest::newRow("three connections allowed") << qint64(0) << 3 << 0 << State::OutOfConnections << 3;
    }
    void refinementEnds()
    {
        QFETCH(qint64, lateStart);
        QFETCH(int, connections);
        QFETCH(int, fails);
        QFETCH(State, state);
        QFETCH(int, made);
        const qint64 offset = 250 * kMs;
        Server server{[=](qint64) { return offset; }, {40, 60, 0}};
        ProbeLimits limits;
        limits.connections = connections;
        const qint64 walkStart = Start(0);
        ProbePlan plan(walkStart, limits);
        // The walk spent `lateStart` on other servers before this one.
        qint64 now = walkStart + lateStart;
        int made_ = 0;
        while (const std::optional<qint64> send = plan.Next(now)) {
            ++made_;
            if (made_ == fails) {
                plan.Failed(*send);
                now = *send + limits.replyWaitUsec;
                continue;
            }
            const ClockSample r = server.Probe(*send);
            plan.Reading(r);
            now = r.arrivedUsec;
            QVERIFY(*send + limits.replyWaitUsec <= walkStart + limits.walkUsec);
        }
        QCOMPARE(plan.state(), state);
        QCOMPARE(made_, made);
        QCOMPARE(plan.Connections(), made);
        const OffsetEstimate &e = plan.Estimate();
        QVERIFY(std::llabs(e.OffsetUsec() - offset) <= e.BoundUsec());
    }

    // The next walk starts from the last estimate. If the server and our
    // clock went on as expected it costs two connections at most, also for
    // a server that sends its time code ahead (its first connection, timed
    // before any reply of this walk, aims at where that code ticks over);
    // if the server's clock moved, the carried estimate is refuted and the
    // walk refines again to the new offset.
    void carriedEstimateIsConfirmedOrRefuted_data()
    {
        QTest::addColumn<qint64>("moved"); // the server's clock moved between the walks
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("atMost"); // connections of the second walk
        const Form nist{kSec, 50 * kMs, 0};
        QTest::newRow("nothing moved") << qint64(0) << Form{} << true << 2;
        QTest::newRow("moved by less than the drift allowed") << 3 * kMs << Form{} << true << 2;
        QTest::newRow("NIST, 50 ms ahead, nothing moved") << qint64(0) << nist << true << 2;
        QTest::newRow("NIST, 50 ms ahead, moved by less than the drift allowed")
            << -3 * kMs << nist << true << 2;
        QTest::newRow("40 ms ahead") << 40 * kMs << Form{} << false << 10;
        QTest::newRow("40 ms back") << -40 * kMs << Form{} << false << 10;
        QTest::newRow("2 s ahead") << 2 * kSec << Form{} << false << 10;
    }
    void carriedEstimateIsConfirmedOrRefuted()
    {
        QFETCH(qint64, moved);
        QFETCH(Form, form);
        QFETCH(bool, confirmed);
        QFETCH(int, atMost);
        const qint64 first = 370 * kMs;
        const qint64 secondWalk = Start(0) + 120 * kSec;
        Server server{[=](qint64 t) { return t < secondWalk ? first : first + moved; }, {40, 60, 30}, form};
        const Walk one = RunWalk(server, Start(0));
        QCOMPARE(one.plan.state(), State::Converged);

        // Monotonic and local clock run together here: no correction made.
        CarriedEstimate carried;
        carried.Keep(one.plan.Estimate(), one.endUsec);
        const std::optional<OffsetEstimate> seed = carried.At(secondWalk);
        QVERIFY(seed);
        const Walk two = RunWalk(server, secondWalk, seed);

        const OffsetEstimate &e = two.plan.Estimate();
        QCOMPARE(two.plan.Confirmed(), confirmed);
        // Refining again after a refutation may run out of time a step
        // short; the estimate still holds its bound.
        QVERIFY(two.plan.state() == State::Converged ||
                (!confirmed && two.plan.state() == State::OutOfTime));
        QVERIFY2(two.sends.size() <= atMost, qPrintable(QString::number(two.sends.size())));
        QVERIFY(std::llabs(e.OffsetUsec() - (first + moved)) <= e.BoundUsec());
        QVERIFY(e.BoundUsec() <= 10 * kMs);
        QVERIFY(ClosestSpacing(two.sends) >= 4 * kSec);
    }

    // What the carried estimate says later: our own corrections are taken
    // off, the kernel takes up a slew at 500 µs a second and a newer slew
    // replaces one still running; drift widens it by 100 ppm of the time.
    void carriedAcrossCorrections_data()
    {
        QTest::addColumn<QList<qint64>>("steps"); // {at s, by µs} pairs; mono time of the keep is 0
        QTest::addColumn<QList<qint64>>("slews"); // {at s, by µs} pairs
        QTest::addColumn<qint64>("ask");          // s after the keep
        QTest::addColumn<qint64>("offset");       // µs
        QTest::addColumn<qint64>("widened");      // µs on each side
        QTest::newRow("a minute later")
            << QList<qint64>{} << QList<qint64>{} << qint64(60) << qint64(100000) << qint64(6000);
        QTest::newRow("after a step forward")
            << QList<qint64>{1, 100000} << QList<qint64>{} << qint64(60) << qint64(0) << qint64(6000);
        QTest::newRow("slew half taken up")
            << QList<qint64>{} << QList<qint64>{0, 100000} << qint64(100) << qint64(50000) << qint64(10000);
        QTest::newRow("slew taken up whole")
            << QList<qint64>{} << QList<qint64>{0, 100000} << qint64(300) << qint64(0) << qint64(30000);
        QTest::newRow("newer slew replaces the running one")
            << QList<qint64>{} << QList<qint64>{0, 100000, 20, -20000} << qint64(300)
            << qint64(100000 - 10000 + 20000) << qint64(30000);
        // Setting the clock ends the kernel's slew: only what it took up counts.
        QTest::newRow("a step ends the running slew")
            << QList<qint64>{40, 50000} << QList<qint64>{0, 100000} << qint64(300)
            << qint64(100000 - 20000 - 50000) << qint64(30000);
        QTest::newRow("slew begun before the keep goes on counting")
            << QList<qint64>{} << QList<qint64>{-40, 100000} << qint64(40) << qint64(100000 - 20000)
            << qint64(4000);
    }
    void carriedAcrossCorrections()
    {
        QFETCH(QList<qint64>, steps);
        QFETCH(QList<qint64>, slews);
        QFETCH(qint64, ask);
        QFETCH(qint64, offset);
        QFETCH(qint64, widened);
        const qint64 t0 = 1000 * kSec;                          // the monotonic clock at the keep
        const OffsetEstimate kept = Pinned(100 * kMs, 2 * kMs); // made at t0
        QCOMPARE(kept.OffsetUsec(), 100 * kMs);
        QCOMPARE(kept.UncertaintyUsec(), 2 * kMs);

        CarriedEstimate carried;
        QList<std::pair<qint64, std::function<void()>>> events;
        for (int i = 0; i + 1 < steps.size(); i += 2)
            events << std::pair{steps[i], std::function<void()>([&, i] {
                                    carried.Stepped(ClockStep::Forward(steps[i + 1]), t0 + steps[i] * kSec);
                                })};
        for (int i = 0; i + 1 < slews.size(); i += 2)
            events << std::pair{slews[i], std::function<void()>([&, i] {
                                    carried.Slewed(ClockStep::Forward(slews[i + 1]), t0 + slews[i] * kSec);
                                })};
        std::stable_sort(events.begin(), events.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        bool keptYet = false;
        for (const auto &[at, act] : events) {
            if (at >= 0 && !keptYet) {
                carried.Keep(kept, t0);
                keptYet = true;
            }
            act();
        }
        if (!keptYet)
            carried.Keep(kept, t0);

        const std::optional<OffsetEstimate> e = carried.At(t0 + ask * kSec);
        QVERIFY(e);
        QCOMPARE(e->OffsetUsec(), offset);
        QCOMPARE(e->UncertaintyUsec(), 2 * kMs + widened);
    }

    // Two estimates kept one after the other measure the drift: the next
    // carry follows it and widens by its uncertainty instead of 100 ppm.
    // Our own step between them is no drift; a drop, or too short a span
    // to say more than 100 ppm does, leaves the assumption in place.
    void driftMeasuredAcrossWalks_data()
    {
        QTest::addColumn<qint64>("span");    // s between the two keeps
        QTest::addColumn<qint64>("second");  // µs: the second estimate's offset
        QTest::addColumn<qint64>("stepped"); // µs: our step between them
        QTest::addColumn<bool>("dropped");   // a drop between them
        QTest::addColumn<qint64>("offset");  // µs, carried `span` s after the second keep
        QTest::addColumn<qint64>("widened"); // µs on each side
        // 4 ms of uncertainty over 1800 s is 2.22 ppm; 1 ppm of wander on top.
        const qint64 measured = qint64((4000.0 / 1800 + 1) * 1800 + 0.5);
        QTest::newRow("server gains 10 ppm")
            << qint64(1800) << 118 * kMs << qint64(0) << false << 136 * kMs << measured;
        QTest::newRow("server loses 10 ppm")
            << qint64(1800) << 82 * kMs << qint64(0) << false << 64 * kMs << measured;
        QTest::newRow("our step between")
            << qint64(1800) << 18 * kMs << 100 * kMs << false << 36 * kMs << measured;
        QTest::newRow("dropped between")
            << qint64(1800) << 118 * kMs << qint64(0) << true << 118 * kMs << 180 * kMs;
        QTest::newRow("30 s say too little")
            << qint64(30) << 100 * kMs << qint64(0) << false << 100 * kMs << 3 * kMs;
    }
    void driftMeasuredAcrossWalks()
    {
        QFETCH(qint64, span);
        QFETCH(qint64, second);
        QFETCH(qint64, stepped);
        QFETCH(bool, dropped);
        QFETCH(qint64, offset);
        QFETCH(qint64, widened);
        const qint64 t0 = 1000 * kSec;
        CarriedEstimate carried;
        carried.Keep(Pinned(100 * kMs, 2 * kMs), t0);
        if (stepped)
            carried.Stepped(ClockStep::Forward(stepped), t0 + 10 * kSec);
        if (dropped)
            carried.Drop();
        carried.Keep(Pinned(second, 2 * kMs), t0 + span * kSec);
        const std::optional<OffsetEstimate> e = carried.At(t0 + 2 * span * kSec);
        QVERIFY(e);
        QVERIFY2(std::llabs(e->OffsetUsec() - offset) <= 1, qPrintable(QString::number(e->OffsetUsec())));
        QCOMPARE(e->UncertaintyUsec(), 2 * kMs + widened);
    }

    // Nothing is carried after a drop, nor once drift has made it wider than
    // a single reading.
    void carriedEstimateLapses()
    {
        const OffsetEstimate kept = Pinned(0, 2 * kMs);
        CarriedEstimate carried;
        QVERIFY(!carried.At(0));
        carried.Keep(kept, 0);
        QVERIFY(carried.At(0));
        QVERIFY(carried.At(4900 * kSec));  // 490 ms of drift
        QVERIFY(!carried.At(5000 * kSec)); // worse than one reading
        carried.Drop();
        QVERIFY(!carried.At(1));
    }

    // The "±" a walk shows holds on any path: symmetric, jittery or
    // lopsided, for whole seconds, milliseconds and a time code sent ahead.
    // Where the clock ends (moved by the correction, or left alone) lies
    // within it of the server's time. A reply with milliseconds needs no
    // probe after it.
    void shownBoundHolds_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<Path>("path");
        QTest::addColumn<Form>("form");
        const struct {
            const char *name;
            Path path;
        } paths[] = {
            {"loopback", {40, 60, 30}},
            {"25 ms each way", {25 * kMs, 25 * kMs, 0}},
            {"25 +- 10 ms each way", {15 * kMs, 15 * kMs, 20 * kMs}},
            {"5 ms out, 45 ms back", {5 * kMs, 45 * kMs, 0}},
            {"45 ms out, 5 ms back", {45 * kMs, 5 * kMs, 0}},
        };
        const struct {
            const char *name;
            Form form;
        } forms[] = {
            {"whole seconds", {}},
            {"milliseconds", {kMs, 0, 0}},
            {"NIST, 50 ms ahead", {kSec, 50 * kMs, 0}},
        };
        const qint64 offsets[] = {0, 2 * kMs, 370 * kMs, -811 * kMs, 1250 * kMs};
        for (const auto &p : paths)
            for (const auto &f : forms)
                for (qint64 offset : offsets)
                    QTest::addRow("%s, %s, %+.3f s", p.name, f.name, double(offset) / kSec)
                        << offset << p.path << f.form;
    }
    void shownBoundHolds()
    {
        QFETCH(qint64, offset);
        QFETCH(Path, path);
        QFETCH(Form, form);
        Server server{[offset](qint64) { return offset; }, path, form};
        const Walk w = RunWalk(server, Start(offset % (7 * kMs)));
        const OffsetEstimate &e = w.plan.Estimate();
        ClockSituation situation;
        situation.measured = Measurement::FromEstimate(e, w.sends.last());
        const ClockAction action = DecideClock(situation);
        const qint64 moved = action.kind == ClockAction::Kind::LeaveAlone ? 0 : action.by.Usec();
        const qint64 residual = std::llabs(offset - moved);
        QVERIFY2(
            residual <= ShownBoundUsec(e, moved),
            qPrintable(
                QStringLiteral("off by %1 µs, shown %2 µs").arg(residual).arg(ShownBoundUsec(e, moved))));
        if (form.resolution < kSec) {
            QCOMPARE(w.sends.size(), 1);
            QVERIFY(e.BoundUsec() <= e.RoundTripUsec() / 2 + form.resolution);
        }
    }

    // An announced leap second: readings on its two sides that differ by
    // exactly that second are the leap, not the server jumping, and
    // refinement goes on from the later one; any other difference, or one
    // with no leap announced, still ends it.
    void leapSecondIsNoJump_data()
    {
        QTest::addColumn<qint64>("moved"); // the server's clock, between the readings
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("jumped");
        QTest::newRow("a second repeated") << -kSec << true << false;
        QTest::newRow("a second skipped") << kSec << true << false;
        QTest::newRow("a second, not announced") << -kSec << false << true;
        QTest::newRow("three seconds") << -3 * kSec << true << true;
    }
    void leapSecondIsNoJump()
    {
        QFETCH(qint64, moved);
        QFETCH(bool, announced);
        QFETCH(bool, jumped);
        const qint64 offset = 250 * kMs;
        const qint64 start = Start(0);
        const qint64 leapAt = start + 60 * kSec;
        Server server{[=](qint64 t) { return t + offset < leapAt ? offset : offset + moved; },
                      {40, 60, 0},
                      {100 * kMs, 0, announced ? leapAt : 0}}; // tenths: a second always shows
        ProbePlan plan(start);
        plan.Reading(server.Probe(start + 40 * kSec));
        plan.Reading(server.Probe(start + 80 * kSec));
        QCOMPARE(plan.state() == State::Disagreed, jumped);
        if (!jumped) {
            const OffsetEstimate &e = plan.Estimate();
            QVERIFY(std::llabs(e.OffsetUsec() - (offset + moved)) <= e.BoundUsec());
        }
    }

    // No probe comes within 10 s of an announced leap second; a walk that
    // starts inside that margin takes its first reply alone.
    void noProbeNearALeapSecond_data()
    {
        QTest::addColumn<qint64>("before"); // the walk starts this long before the leap
        QTest::addColumn<bool>("probes");
        QTest::newRow("30 s before") << 30 * kSec << true;
        QTest::newRow("5 s before") << 5 * kSec << false;
        QTest::newRow("2 s after") << -2 * kSec << false;
    }
    void noProbeNearALeapSecond()
    {
        QFETCH(qint64, before);
        QFETCH(bool, probes);
        const qint64 start = Start(123 * kMs);
        const qint64 leapAt = FloorDiv(start + before, kSec) * kSec;
        Server server{[](qint64) { return 370 * kMs; }, {40, 60, 0}, {kSec, 0, leapAt}};
        const Walk w = RunWalk(server, start);
        QCOMPARE(w.plan.state(), State::NearLeapSecond);
        QCOMPARE(w.sends.size() > 1, probes);
        for (qsizetype i = 1; i < w.sends.size(); ++i)
            QVERIFY(std::llabs(w.sends[i] + 370 * kMs - leapAt) >= ProbePlan::kLeapMarginUsec);
    }
};

QTEST_GUILESS_MAIN(TestProbePlan)
#include "tst_probe_plan.moc"

// The corrector alone: a step announced before it is asked for and
// withdrawn when refused, a refusal for want of consent asked again with
// it, the instant a held-back step sets, an answer that comes after the
// corrector is gone; and the memory of the servers: what is carried to the
// next walk across our own changes and someone else's.
#include "FakeClock.h"
#include "FloorInstants.h"
#include "net/ClockCorrector.h"
#include "net/ServerMemory.h"

#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {
constexpr qint64 kMs = 1000;
constexpr qint64 kSec = 1000000;

struct Rig {
    FakeClock clock{AfterFloor()};
    qint64 monoUsec = 1000 * kSec;
    QList<qint64> announced, withdrawn;
    QList<ClockCorrector::Done> done;
    ServerMemory memory{clock, MonotonicClock([this] { return monoUsec; })};
    ClockCorrector corrector{clock,
                             MonotonicClock([this] { return monoUsec; }),
                             {[this](ClockStep by) { announced << by.Usec(); },
                              [this](ClockStep by) { withdrawn << by.Usec(); }}};
    ClockCorrector::DoneFn Record()
    {
        return [this](const ClockCorrector::Done &d) { done << d; };
    }
};

// One reading that pins the server's offset to `offset`, within 2 ms.
OffsetEstimate Pinned(qint64 offset)
{
    const qint64 s = BW_RELEASE_FLOOR_SECONDS + 100000;
    OffsetEstimate e;
    const qint64 low = s * kSec - offset + 2 * kMs;
    const qint64 high = (s + 1) * kSec - 1 - offset - 2 * kMs;
    e.Add({s, low, low, false});
    e.Add({s, high, high, false});
    return e;
}
} // namespace

class TestClockCorrector : public QObject {
    Q_OBJECT
private slots:
    // A step the service holds back (a password prompt) sets the target
    // plus the time it waited; it was announced once, never withdrawn.
    void heldBackStepSetsTheLaterInstant()
    {
        Rig rig;
        rig.clock.deferred = true;
        rig.corrector.Step(QStringLiteral("time.test"), ClockStep::Forward(60 * kSec), false, rig.Record());
        QVERIFY(rig.corrector.Busy());
        QCOMPARE(rig.clock.steps.first().server, QStringLiteral("time.test"));
        rig.monoUsec += 90 * kSec;
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.done.size(), 1);
        QCOMPARE(rig.done.first().outcome.result, ClockResult::Ok);
        QCOMPARE(rig.done.first().instant, AfterFloor(150));
        QCOMPARE(rig.announced, QList<qint64>{60 * kSec});
        QVERIFY(rig.withdrawn.isEmpty());
    }

    // "Update Now" during an unattended step refused for want of consent:
    // the same step is asked again with it, announced anew.
    void refusedForConsentIsAskedAgain()
    {
        Rig rig;
        rig.clock.deferred = true;
        rig.clock.refuse.result = ClockResult::StepTooLarge;
        rig.corrector.Step(QStringLiteral("far.test"), ClockStep::Forward(3600 * kSec), false,
                           rig.Record());
        QVERIFY(rig.corrector.AwaitsUnattendedStep());
        rig.corrector.AskWithConsent();
        rig.clock.refuse = ClockOutcome{};
        QVERIFY(rig.clock.Answer());
        QVERIFY(rig.done.isEmpty());
        QVERIFY(rig.clock.steps.last().interactive);
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.done.size(), 1);
        QVERIFY(rig.done.first().interactive);
        QCOMPARE(rig.announced.size(), 2);
        QCOMPARE(rig.withdrawn, QList<qint64>{3600 * kSec});
    }

    // A corrector let go while its step awaits the answer: the answer, when
    // it comes, reaches no one and announces nothing.
    void answerAfterTheCorrectorIsGone()
    {
        FakeClock clock{AfterFloor()};
        clock.deferred = true;
        int done = 0, withdrawn = 0;
        {
            ClockCorrector corrector(clock, MonotonicClock([] { return qint64(0); }),
                                     {{}, [&withdrawn](ClockStep) { ++withdrawn; }});
            corrector.Step(QStringLiteral("time.test"), ClockStep::Forward(kSec), false,
                           [&done](const ClockCorrector::Done &) { ++done; });
            clock.refuse.result = ClockResult::NotAuthorized;
        }
        QVERIFY(clock.Answer());
        QCOMPARE(done, 0);
        QCOMPARE(withdrawn, 0);
    }

    // A slew runs at the kernel's pace; a step, or a change by someone
    // else, ends it.
    void slewInFlight()
    {
        Rig rig;
        rig.memory.Slewed(ClockStep::Forward(400 * kMs), 3 * kMs);
        QCOMPARE(rig.memory.SlewInFlight().Usec(), 400 * kMs);
        QCOMPARE(rig.memory.SlewUncertaintyUsec(), 3 * kMs);
        rig.monoUsec += 60 * kSec;
        QCOMPARE(rig.memory.SlewInFlight().Usec(), 370 * kMs);
        rig.memory.Stepped(ClockStep::Forward(2 * kSec));
        QCOMPARE(rig.memory.SlewInFlight().Usec(), 0);
        QCOMPARE(rig.memory.SlewUncertaintyUsec(), 0);

        rig.memory.Slewed(ClockStep::Forward(-100 * kMs), 3 * kMs);
        rig.memory.Disturbed();
        QCOMPARE(rig.memory.SlewInFlight().Usec(), 0);
    }

    // A slew the clock took is reported with the instant it leads to.
    void slewTaken()
    {
        Rig rig;
        rig.corrector.Slew(ClockStep::Forward(400 * kMs), rig.Record());
        QCOMPARE(rig.clock.slews, QList<qint64>{400 * kMs});
        QCOMPARE(rig.done.size(), 1);
        QCOMPARE(rig.done.first().outcome.result, ClockResult::Ok);
        QVERIFY(!rig.corrector.Busy());
        QVERIFY(!rig.corrector.AwaitsUnattendedStep());
        QVERIFY(rig.announced.isEmpty()); // only steps are announced
    }

    // What is carried belongs to one server, with our step taken off it;
    // another server's estimate, or a refuted one, starts afresh.
    void carriedPerServer()
    {
        Rig rig;
        rig.memory.Keep(QStringLiteral("Time.Test"), Pinned(800 * kMs));
        rig.memory.Stepped(ClockStep::Forward(800 * kMs));
        const std::optional<OffsetEstimate> carried = rig.memory.CarriedFor(QStringLiteral("time.test"));
        QVERIFY(carried);
        QCOMPARE(carried->OffsetUsec(), 0);
        QVERIFY(!rig.memory.CarriedFor(QStringLiteral("other.test")));
        rig.memory.Keep(QStringLiteral("other.test"), Pinned(100 * kMs));
        QVERIFY(!rig.memory.CarriedFor(QStringLiteral("time.test")));
        rig.memory.Keep(QStringLiteral("other.test"), Pinned(300 * kMs), true);
        QCOMPARE(rig.memory.CarriedFor(QStringLiteral("other.test"))->OffsetUsec(), 300 * kMs);
        rig.memory.Disturbed();
        QVERIFY(!rig.memory.CarriedFor(QStringLiteral("other.test")));
    }
};

QTEST_GUILESS_MAIN(TestClockCorrector)
#include "tst_clock_corrector.moc"

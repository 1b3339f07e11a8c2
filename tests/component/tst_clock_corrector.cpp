// The corrector alone: a step announced before it is asked for and
// withdrawn when refused, a refusal for want of consent asked again with
// it, the instant a held-back step sets, and what is carried to the next
// walk across our own changes and someone else's.
#include "FakeClock.h"
#include "FloorInstants.h"
#include "net/ClockCorrector.h"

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

    // A slew runs at the kernel's pace; a step, or a change by someone
    // else, ends it.
    void slewInFlight()
    {
        Rig rig;
        rig.corrector.Slew(ClockStep::Forward(400 * kMs), 3 * kMs, rig.Record());
        QCOMPARE(rig.clock.slews, QList<qint64>{400 * kMs});
        QCOMPARE(rig.corrector.SlewInFlight().Usec(), 400 * kMs);
        QCOMPARE(rig.corrector.SlewUncertaintyUsec(), 3 * kMs);
        rig.monoUsec += 60 * kSec;
        QCOMPARE(rig.corrector.SlewInFlight().Usec(), 370 * kMs);
        rig.corrector.Step(QStringLiteral("time.test"), ClockStep::Forward(2 * kSec), false, rig.Record());
        QCOMPARE(rig.corrector.SlewInFlight().Usec(), 0);
        QCOMPARE(rig.corrector.SlewUncertaintyUsec(), 0);

        rig.corrector.Slew(ClockStep::Forward(-100 * kMs), 3 * kMs, rig.Record());
        rig.corrector.Disturbed();
        QCOMPARE(rig.corrector.SlewInFlight().Usec(), 0);
    }

    // What is carried belongs to one server, with our step taken off it;
    // another server's estimate, or a refuted one, starts afresh.
    void carriedPerServer()
    {
        Rig rig;
        rig.corrector.Keep(QStringLiteral("Time.Test"), Pinned(800 * kMs));
        rig.corrector.Step(QStringLiteral("time.test"), ClockStep::Forward(800 * kMs), false, rig.Record());
        const std::optional<OffsetEstimate> carried = rig.corrector.CarriedFor(QStringLiteral("time.test"));
        QVERIFY(carried);
        QCOMPARE(carried->OffsetUsec(), 0);
        QVERIFY(!rig.corrector.CarriedFor(QStringLiteral("other.test")));
        rig.corrector.Disturbed();
        QVERIFY(!rig.corrector.CarriedFor(QStringLiteral("time.test")));
    }
};

QTEST_GUILESS_MAIN(TestClockCorrector)
#include "tst_clock_corrector.moc"

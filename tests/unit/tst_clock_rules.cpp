// The rule book that the program and the clock service share: plausibility,
// the large step, the dead battery's reach, the day's window (displacement,
// movement, returns), and two users taking turns on one machine.
#include "core/ClockRules.h"

#include <QtTest>
#include <limits>
#include <map>

using namespace bw;

namespace {
constexpr qint64 kSec = 1000000;
constexpr qint64 kDay = 86400 * kSec;
// Three days above the floor, so that ordinary steps back stay plausible and a step of three days
// and a minute does not.
constexpr qint64 kToday = rules::kFloorUsec + 3 * kDay; // a right clock
constexpr qint64 kDead = rules::kFloorUsec - 30 * kDay; // a clock with a dead battery
// The last instant that an unattended dead-battery step may land on; the limit is inclusive.
constexpr qint64 kReach = rules::kFloorUsec + rules::kDeadBatteryReachUsec;
// Has no positive counterpart in qint64, so negating it or adding a negative number to it would
// overflow. The rules have to cope with it as a change and as a slew.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Turns a verdict into text such as "make within counted", so that one comparison covers action,
// reason and counting. The enum values index the two tables directly: their order must follow the
// enumerators, and a new reason needs its word here.
QString Words(const rules::Verdict &v)
{
    static const char *const actions[] = {"make", "ask", "refuse"};
    static const char *const reasons[] = {"within",      "return",     "dead-battery", "consent",
                                          "implausible", "large-step", "past-reach",   "displacement",
                                          "movement",    "small",      "returns-spent"};
    return QString::fromLatin1(actions[v.action]) + QLatin1Char(' ') +
        QString::fromLatin1(reasons[v.reason]) + (v.counted ? QStringLiteral(" counted") : QString());
}
} // namespace

class TestClockRules : public QObject {
    Q_OBJECT
private slots:
    void judge_data()
    {
        // The plausibility limits apply to now + change, not to the change alone. The floor is
        // allowed and the ceiling is not: from kToday, a change of kCeilingUsec - kToday lands on
        // the ceiling and is refused even with consent, while one microsecond less is made.
        QTest::addColumn<qint64>("now");
        // Signed microseconds. The large step begins just past 1000 s: exactly 1000 s is made
        // unattended, 1000 s and one microsecond is refused.
        QTest::addColumn<qint64>("change");
        // Slews take a path of their own. From kDead, a slew of half a second would still end
        // before the floor, yet it is made and counted, where a step of a day is implausible. The
        // most negative slew likewise ends in "movement" and not in "implausible".
        QTest::addColumn<bool>("slew");
        // The same step of 3600 s shows the three cases: unattended is refused, interactive is
        // asked, consented is made. Consent lifts the large step, the reach and the window, but
        // not the plausibility limits.
        QTest::addColumn<QString>("who"); // unattended, interactive or consented
        // Signed displacement left by the changes already in the window. Net plus change may reach
        // 1000 s either way: 999 + 1 fits, 999 + 2 makes 1001 and is refused.
        QTest::addColumn<qint64>("net");  // the window, seconds
        // Movement away from where the clock stood, up to 3000 s: 2990 + 10 fits, 2990 + 11 does
        // not. A change that ends strictly nearer the start is a return and passes even with this
        // used up: 999 - 1000 ends at -1. From 500, a change of -1000 ends at -500, just as far,
        // so it is no return; its 500 s beyond the start bring 2600 to 3100 and it is refused.
        QTest::addColumn<qint64>("moved");
        // Steps made by consent or under the dead-battery rule carry no "counted": they pass with
        // a spent window and use up nothing of it.
        QTest::addColumn<QString>("want");
        const qint64 s = kSec;
        // Passes on the address of the new row, so that a row starts with *row(...) and takes its
        // values through <<.
        auto row = [](const char *name) { return &QTest::newRow(name); };
        // Plausible instants only, whoever asks.
        *row("before the release date: never")
            << kToday << -(3 * kDay + 60 * s) << false << "consented" << 0LL << 0LL << "refuse implausible";
        *row("from 2100 on: never") << kToday << rules::kCeilingUsec - kToday << false << "consented" << 0LL
                                    << 0LL << "refuse implausible";
        *row("the last instant before 2100, with consent")
            << kToday << rules::kCeilingUsec - kToday - 1 << false << "consented" << 0LL << 0LL
            << "make consent";
        *row("the most negative change names no instant")
            << kToday << kMin << false << "consented" << 0LL << 0LL << "refuse implausible";
        // The large step.
        *row("1000 s is no large step")
            << kToday << 1000 * s << false << "unattended" << 0LL << 0LL << "make within counted";
        *row("1000.000001 s unattended: refused")
            << kToday << 1000 * s + 1 << false << "unattended" << 0LL << 0LL << "refuse large-step";
        *row("a large step back, unattended: refused")
            << kToday << -1001 * s << false << "unattended" << 0LL << 0LL << "refuse large-step";
        *row("a large step, interactive: consent is asked")
            << kToday << 3600 * s << false << "interactive" << 0LL << 0LL << "ask large-step";
        *row("a large step with consent: made, not counted")
            << kToday << 3600 * s << false << "consented" << 1000LL << 3000LL << "make consent";
        // The dead battery.
        *row("dead battery: a month forward, unattended, not counted")
            << kDead << 31 * kDay << false << "unattended" << 0LL << 0LL << "make dead-battery";
        *row("dead battery: to the end of the reach")
            << kDead << kReach - kDead << false << "unattended" << 0LL << 0LL << "make dead-battery";
        *row("dead battery: a second past the reach, unattended: refused")
            << kDead << kReach - kDead + s << false << "unattended" << 0LL << 0LL << "refuse past-reach";
        *row("dead battery: to 2099, unattended: refused")
            << kDead << rules::kCeilingUsec - 60 * s - kDead << false << "unattended" << 0LL << 0LL
            << "refuse past-reach";
        *row("dead battery: past the reach, interactive: consent is asked")
            << kDead << kReach - kDead + s << false << "interactive" << 0LL << 0LL << "ask past-reach";
        *row("dead battery: past the reach with consent")
            << kDead << kReach - kDead + s << false << "consented" << 0LL << 0LL << "make consent";
        *row("dead battery: still never before the release date")
            << kDead << kDay << false << "unattended" << 0LL << 0LL << "refuse implausible";
        *row("dead battery: a spent window does not matter")
            << kDead << 31 * kDay << false << "unattended" << 0LL << 3000LL << "make dead-battery";
        *row("dead battery: a slew is counted as any")
            << kDead << s / 2 << true << "unattended" << 500LL << 500LL << "make within counted";
        // The window: where the clock stands, and how far it moved.
        *row("999 s then +1 s: 1000 s from where it stood")
            << kToday << 1 * s << false << "unattended" << 999LL << 999LL << "make within counted";
        *row("999 s then +2 s: too far from where it stood")
            << kToday << 2 * s << false << "unattended" << 999LL << 999LL << "refuse displacement";
        *row("the same on the other side")
            << kToday << -2 * s << false << "unattended" << -999LL << 999LL << "refuse displacement";
        *row("too far, interactive: consent is asked")
            << kToday << 2 * s << false << "interactive" << 999LL << 999LL << "ask displacement";
        *row("a return: 999 s then -999 s")
            << kToday << -999 * s << false << "unattended" << 999LL << 999LL << "make return counted";
        *row("a return past the start, to nearer it")
            << kToday << -1000 * s << false << "unattended" << 999LL << 999LL << "make return counted";
        *row("a return with the movement used up")
            << kToday << -500 * s << false << "unattended" << 500LL << 3000LL << "make return counted";
        *row("as far on the other side is no return")
            << kToday << -1000 * s << false << "unattended" << 500LL << 2600LL << "refuse movement";
        *row("2990 s moved: +10 s fits")
            << kToday << 10 * s << false << "unattended" << 0LL << 2990LL << "make within counted";
        *row("2990 s moved: +11 s does not")
            << kToday << 11 * s << false << "unattended" << 0LL << 2990LL << "refuse movement";
        *row("a slew is held to the window")
            << kToday << s / 2 << true << "unattended" << 1000LL << 1000LL << "refuse displacement";
        *row("a slew back is a return")
            << kToday << -s / 2 << true << "unattended" << 1000LL << 1000LL << "make return counted";
        *row("the most negative slew")
            << kToday << kMin << true << "unattended" << 0LL << 0LL << "refuse movement";
        *row("nothing moves: counted, no return")
            << kToday << 0LL << false << "unattended" << 999LL << 999LL << "make within counted";
    }
    void judge()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, change);
        QFETCH(bool, slew);
        QFETCH(QString, who);
        QFETCH(qint64, net);
        QFETCH(qint64, moved);
        QFETCH(QString, want);
        // The table gives seconds, the window wants microseconds. The last field stays 0 in all
        // rows, and none of them expects "returns-spent".
        const rules::Window window{net * kSec, quint64(moved * kSec), 0};
        // A consented request also counts as interactive, so "interactive" alone stands for a user
        // who has not agreed yet.
        const bool interactive = who != QLatin1String("unattended");
        const bool consented = who == QLatin1String("consented");
        QCOMPARE(Words(rules::Judge({now, change, slew, interactive, consented}, window)), want);
    }

    // A window that cannot be read leaves nothing to make unattended in
    // either direction, but for the small corrections.
    void spentWindow()
    {
        const rules::Window spent = bw_window_spent();
        // One microsecond over a second is the first amount that no longer counts as small. Both
        // signs are tried because a spent window must not let either direction pass as a return.
        for (qint64 change : {kSec + 1, -kSec - 1})
            QCOMPARE(Words(rules::Judge({kToday, change, false, false, false}, spent)),
                     QStringLiteral("refuse movement"));
        // Exactly one second is still small. These are slews, where the loop above tries steps.
        for (qint64 change : {kSec, -kSec})
            QCOMPARE(Words(rules::Judge({kToday, change, true, false, false}, spent)),
                     QStringLiteral("make small counted"));
    }

    // The question the walk asks before an unattended dead-battery step.
    void deadBatteryExempt_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<bool>("exempt");
        // The clock has to be strictly before the floor to count as dead, while the target may lie
        // on the floor itself. Both ends of the target range, floor and reach, are inclusive.
        QTest::newRow("a clock on the release date is no dead one")
            << rules::kFloorUsec << rules::kFloorUsec + kSec << false;
        QTest::newRow("a microsecond before it is") << rules::kFloorUsec - 1 << rules::kFloorUsec << true;
        QTest::newRow("target before the release date") << kDead << rules::kFloorUsec - 1 << false;
        QTest::newRow("target at the end of the reach") << kDead << kReach << true;
        QTest::newRow("target a microsecond past it") << kDead << kReach + 1 << false;
    }
    void deadBatteryExempt()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, target);
        QFETCH(bool, exempt);
        QCOMPARE(rules::DeadBatteryExempt(now, target), exempt);
    }

    // A slew replaces what is left of the last one: only the difference
    // moves the clock. Extremes stay in range (the sanitizer build checks).
    void slewAdded_data()
    {
        QTest::addColumn<qint64>("slew");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("added");
        QTest::newRow("none running") << 400'000LL << 0LL << 400'000LL;
        // Added is the new slew minus what is left: 355 ms - 389 ms = -34 ms. A slew forward can
        // therefore move the clock back compared with letting the last one run on.
        QTest::newRow("the same way, less than is left") << 355'000LL << 389'000LL << -34'000LL;
        // The 400 ms still to come are cancelled as well: -300 ms - 400 ms = -700 ms.
        QTest::newRow("turns one going the other way") << -300'000LL << 400'000LL << -700'000LL;
        // The plain difference would overflow qint64, so the result is held at -2^61.
        QTest::newRow("extremes saturate")
            << kMin << std::numeric_limits<qint64>::max() << -(qint64(1) << 61);
    }
    void slewAdded()
    {
        QFETCH(qint64, slew);
        QFETCH(qint64, left);
        QFETCH(qint64, added);
        QCOMPARE(rules::SlewAdded(slew, left), added);
    }

    // Two users on one machine, unattended, a change every few seconds:
    // "<user> <second> <change s> <outcome>". The window is the machine's;
    // the rate is each user's.
    void twoUsers_data()
    {
        QTest::addColumn<QStringList>("steps");
        // After +999 a further +2 would stand at 1001. The -999 is a return and adds no movement,
        // so the +0.5 brings the movement to 999.5 s only.
        QTest::newRow("one user spends the displacement; the other still corrects back")
            << QStringList{"A 0 +999 ok", "B 10 +2 displacement", "B 20 -999 ok", "B 30 +0.5 ok"};
        // Each step lands 5 s nearer, on the other side: all but the part
        // back to where the clock stood counts as movement, so the crossing
        // ends once 3000 s are moved away.
        QTest::newRow("crossing back and forth ends at the movement limit")
            << QStringList{"A 0 +400 ok",  "A 10 -795 ok", "A 20 +785 ok",     "A 30 -775 ok",
                           "A 40 +765 ok", "A 50 -755 ok", "A 61 +745 ok",     "A 71 -735 movement",
                           "A 72 -370 ok", "B 80 +305 ok", "B 81 +1 movement", "B 82 -0.5 ok"};
        // Three times +990 makes 2970 s of movement, the returns add none, and +30 fills the 3000
        // s. After that +2 is refused, but +0.02 and -0.99 pass as small corrections. The jump to
        // second 61 lets the rate of the first user recover.
        QTest::newRow("one user's +990/-990 spends nothing another's small correction needs")
            << QStringList{"A 0 +990 ok",      "A 1 -990 ok",   "A 2 +990 ok",   "A 3 -990 ok",
                           "A 4 +990 ok",      "A 5 -990 ok",   "A 61 +30 ok",   "A 62 -30 ok",
                           "A 63 +2 movement", "B 64 +0.02 ok", "B 65 -0.99 ok", "B 66 +1 ok"};
        // Six changes fit in a minute and the seventh is held. The other user has a count of their
        // own and may return the 600 s at once; their +300 then brings the movement to 900 s.
        QTest::newRow("a flood is held by the flooder's rate, not the other's return")
            << QStringList{"A 0 +100 ok", "A 1 +100 ok",   "A 2 +100 ok", "A 3 +100 ok", "A 4 +100 ok",
                           "A 5 +100 ok", "A 6 +100 rate", "B 7 -600 ok", "B 8 +300 ok", "A 61 +100 ok"};
        // At second 86400 the first change is exactly a day old and no longer in the window. The
        // refused +2 was never recorded, so the window is empty again.
        QTest::newRow("the window is 24 h: a day later the first user's change is gone")
            << QStringList{"A 0 +999 ok", "B 10 +2 displacement", "B 86400 +2 ok"};
    }
    // Replays the steps in order and plays the caller's part: it keeps the history, applies the
    // rate and rebuilds the window. Judge itself is told nothing about users.
    void twoUsers()
    {
        QFETCH(QStringList, steps);
        struct Made {
            qint64 at, change;
            rules::Verdict verdict;
        };
        // Holds the changes that were made, of both users. The verdict is kept too, because its
        // split into moved and returned depended on the window at that moment.
        QList<Made> made;
        std::map<QString, QList<qint64>> stamps; // each user's changes
        for (const QString &step : steps) {
            const QStringList f = step.split(QLatin1Char(' '));
            const qint64 at = f[1].toLongLong() * kSec;
            const qint64 change = qint64(f[2].toDouble() * 1e6);
            QString got;
            int recent = 0;
            // Both times are shifted by one, so that second 0 is not passed as a zero stamp; their
            // distance stays the same.
            for (qint64 t : stamps[f[0]])
                recent += bw_within_rate_window(quint64(t) + 1, quint64(at) + 1);
            // Built anew for each step from the changes less than a day old, so old ones drop out
            // without being subtracted. In the crossing row seven changes add up to 2695 s moved;
            // -735 would end at -365 and make 3060, so it is refused. The return of -370 adds
            // nothing, and +305 then fills 3000 exactly.
            rules::Window window{};
            for (const Made &m : made)
                if (at - m.at < rules::kWindowUsec)
                    bw_window_add(&window, m.change, m.verdict.moved_usec, m.verdict.returned_usec);
            const rules::Verdict v = rules::Judge({kToday + at, change, false, false, false}, window);
            // The rate is looked at before the verdict, so a user over it gets "rate" even where
            // Judge would make the change.
            if (recent >= rules::kChangesPerMinute)
                got = QStringLiteral("rate");
            else if (v.action == BW_MAKE)
                got = QStringLiteral("ok");
            else
                got = Words(v).section(QLatin1Char(' '), 1, 1);
            // One row runs many steps, so the message names the step that failed.
            QVERIFY2(got == f[3], qPrintable(step + QStringLiteral(": got ") + got));
            // Refused steps enter neither record: they use up no window and do not count towards
            // the rate.
            if (got == QLatin1String("ok")) {
                made << Made{at, change, v};
                stamps[f[0]] << at;
            }
            // Where the clock stands never passes the limit.
            if (got == QLatin1String("ok"))
                QVERIFY(bw_magnitude(window.net_usec + change) <= quint64(rules::kDisplacementLimitUsec));
        }
    }
};

QTEST_GUILESS_MAIN(TestClockRules)
#include "tst_clock_rules.moc"

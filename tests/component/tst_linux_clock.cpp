// The real clock behind its interface: what instant it hands to the setter,
// what a setter's errno means, and that a process without the right to set
// the time is refused. The machine's clock is never set: the tests record the
// setter's calls, and the one real call runs in a child process inside a new
// user namespace, where the kernel refuses it.
#include "ReleaseFloor.h"
#include "platform/LinuxClock.h"
#include "platform/PrivilegedService.h"

#include <QtTest>
#include <cerrno>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bw;

namespace {

struct RecordingSetter {
    QList<struct timespec> calls;
    int result = 0;
    LinuxClock::Setter Get()
    {
        return [this](const struct timespec &ts) {
            calls << ts;
            return result;
        };
    }
};

// An instant the clock rules accept, whatever the machine's clock reads: a
// month after the release date, in microseconds.
constexpr qint64 kPlausibleUsec = (BW_RELEASE_FLOOR_SECONDS + 30 * 86400) * 1000000;

QDateTime LocalOf(const struct timespec &ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

} // namespace

class TestLinuxClock : public QObject {
    Q_OBJECT
private slots:
    // The cheap reading is the same instant as the local one: the daytime
    // server keys its text on it.
    void secondsSinceEpochIsTheLocalReadingsInstant()
    {
        LinuxClock clock([](const timespec &) { return EPERM; });
        const qint64 before = clock.LocalNow().toSecsSinceEpoch();
        const qint64 seconds = clock.SecondsSinceEpoch();
        const qint64 after = clock.LocalNow().toSecsSinceEpoch();
        QVERIFY(before <= seconds && seconds <= after);
    }

    // One call of the setter with the whole instant, to the microsecond, and
    // the answer before StepTo returns.
    void stepSetsTheWholeInstantOnce()
    {
        RecordingSetter setter;
        LinuxClock clock(setter.Get());
        clock.SetRightCheck([] { return false; }); // the allowance has its own tests
        const qint64 usec = kPlausibleUsec + 90 * 1000000 + 123456;
        QList<ClockOutcome> outcomes;
        clock.StepTo(usec, false, [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, ClockResult::Ok);
        QCOMPARE(setter.calls.size(), 1);
        QCOMPARE(qint64(setter.calls.first().tv_sec), usec / 1000000);
        QCOMPARE(setter.calls.first().tv_nsec, (usec % 1000000) * 1000L);
        QCOMPARE(LocalOf(setter.calls.first()).toMSecsSinceEpoch(), usec / 1000);
    }

    void setterErrors_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<ClockResult>("result");
        QTest::newRow("success") << 0 << ClockResult::Ok;
        QTest::newRow("EPERM") << EPERM << ClockResult::NotPermitted;
        QTest::newRow("EACCES") << EACCES << ClockResult::NotPermitted;
        QTest::newRow("EINVAL") << EINVAL << ClockResult::Invalid;
        QTest::newRow("EIO") << EIO << ClockResult::Failed;
    }
    void setterErrors()
    {
        QFETCH(int, error);
        QFETCH(ClockResult, result);
        RecordingSetter setter;
        setter.result = error;
        LinuxClock clock(setter.Get());
        QList<ClockOutcome> outcomes;
        clock.StepTo(kPlausibleUsec, true, [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, result);
        QCOMPARE(outcomes.first().error, error); // kept for the message
    }

    // The act itself first; the service only when the system refused it, and
    // its answer (whenever it comes) is the step's answer.
    void serviceOnlyWhenRefused_data()
    {
        QTest::addColumn<int>("ownError");
        QTest::addColumn<bool>("asksService");
        QTest::newRow("own step succeeds (root)") << 0 << false;
        QTest::newRow("EPERM") << EPERM << true;
        QTest::newRow("EACCES") << EACCES << true;
        QTest::newRow("EINVAL: the service could not do better") << EINVAL << false;
    }
    void serviceOnlyWhenRefused()
    {
        QFETCH(int, ownError);
        QFETCH(bool, asksService);
        RecordingSetter setter;
        setter.result = ownError;
        struct Asked {
            qint64 usec;
            bool interactive;
            QString server;
            SystemClock::StepDone done;
        };
        QList<Asked> asked;
        LinuxClock clock(setter.Get(),
                         [&](qint64 usec, bool interactive, const QString &server, ErrorBound,
                             SystemClock::StepDone done) {
                             asked << Asked{usec, interactive, server, std::move(done)};
                         });
        const qint64 usec = kPlausibleUsec + 5000000;
        QList<ClockOutcome> outcomes;
        clock.StepFrom(QStringLiteral("time.example"), usec, true,
                       [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(setter.calls.size(), 1);
        QCOMPARE(asked.size(), asksService ? 1 : 0);
        if (!asksService) {
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes.first().error, ownError);
            return;
        }
        // Nothing answered yet: the caller's loop runs on meanwhile.
        QVERIFY(outcomes.isEmpty());
        QCOMPARE(asked.first().usec, usec);
        QVERIFY(asked.first().interactive);
        QCOMPARE(asked.first().server, QStringLiteral("time.example")); // the prompt names it
        asked.first().done(
            ClockOutcome{ClockResult::StepTooLarge, 0, QStringLiteral("needs set-time-large")});
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, ClockResult::StepTooLarge);
        QCOMPARE(outcomes.first().detail, QStringLiteral("needs set-time-large"));
    }

    // A run that sets the clock itself: the day's total and the rate hold
    // before the setter is called, for steps and slews alike; a refusal
    // reaches neither the setter nor the service; a run without the right
    // leaves the decision to the service.
    void runWithTheRightIsHeldToTheAllowance()
    {
        RecordingSetter setter;
        int serviceCalls = 0;
        LinuxClock clock(setter.Get(),
                         [&](qint64, bool, const QString &, ErrorBound, SystemClock::StepDone done) {
                             ++serviceCalls;
                             done(ClockOutcome{});
                         });
        int adjusts = 0;
        clock.SetAdjuster([&](const timeval &) {
            ++adjusts;
            return 0;
        });
        qint64 boot = 0;
        clock.SetMonotonic([&boot] { return boot; });
        bool root = true;
        clock.SetRightCheck([&root] { return root; });
        clock.SetSlewLeft([] { return ClockStep{}; });
        // A clock on the right side of the release date, whatever this machine's reads.
        const qint64 wall = (qint64(BW_RELEASE_FLOOR_SECONDS) + 3 * 86400) * 1000000;
        clock.SetWallClock([wall] { return wall; });
        QString detail; // what the last refusal said
        auto step = [&](qint64 seconds, bool interactive) {
            ClockResult r = ClockResult::Failed;
            clock.StepTo(wall + seconds * 1000000, interactive, [&](const ClockOutcome &o) {
                r = o.result;
                detail = o.detail;
            });
            return r;
        };
        auto slew = [&](qint64 seconds) {
            ClockResult r = ClockResult::Failed;
            clock.SlewBy(ClockStep::Forward(seconds * 1000000), [&](const ClockOutcome &o) {
                r = o.result;
                detail = o.detail;
            });
            return r;
        };
        QCOMPARE(step(600, false), ClockResult::Ok);
        boot += 60'000'000;
        QCOMPARE(slew(-300), ClockResult::Ok);
        boot += 60'000'000;
        QCOMPARE(step(800, false), ClockResult::BudgetSpent);
        QCOMPARE(detail,
                 QStringLiteral("changes made without asking move the clock at most 1000 s from "
                                "where it stood 24 h earlier; it stands 300.0 s from there"));
        QCOMPARE(slew(800), ClockResult::BudgetSpent);
        QCOMPARE(step(200, true), ClockResult::Ok); // asked for
        QCOMPARE(setter.calls.size(), 2);
        QCOMPARE(adjusts, 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(step(1, true), ClockResult::Ok);
        QCOMPARE(step(1, true), ClockResult::RateLimited); // six in the last minute
        QCOMPARE(detail, QStringLiteral("this program changes the clock at most 6 times a minute"));
        QCOMPARE(setter.calls.size(), 7);
        QCOMPARE(serviceCalls, 0);
        root = false; // the service counts for the machine; nothing is held back here
        QCOMPARE(step(200, false), ClockResult::Ok);
        boot += 24LL * 3600 * 1000000;
        root = true;
        QCOMPARE(step(200, false), ClockResult::Ok);
    }

    // A slew that replaces one still running moves the clock only by what it
    // adds to the remainder, and the allowance is charged that, not the whole
    // new offset; the kernel still gets the whole offset.
    void slewReplacingARunningOneIsChargedWhatItAdds()
    {
        LinuxClock clock([](const timespec &) { return 0; });
        QList<qint64> deltas;
        clock.SetAdjuster([&](const struct timeval &d) {
            deltas << qint64(d.tv_sec) * 1000000 + d.tv_usec;
            return 0;
        });
        qint64 boot = 0;
        clock.SetMonotonic([&boot] { return boot; });
        clock.SetRightCheck([] { return true; });
        qint64 left = 0; // what the kernel still has to slew
        clock.SetSlewLeft([&left] { return ClockStep::Forward(left); });
        const qint64 wall = (qint64(BW_RELEASE_FLOOR_SECONDS) + 3 * 86400) * 1000000;
        clock.SetWallClock([wall] { return wall; });
        ClockOutcome last;
        const auto done = [&](const ClockOutcome &o) { last = o; };
        clock.StepTo(wall + 999'000'000, false, done); // 1 s short of the day's displacement
        QCOMPARE(last.result, ClockResult::Ok);
        clock.SlewBy(ClockStep::Forward(600'000), done);
        QCOMPARE(last.result, ClockResult::Ok); // stands 999.6 s off
        boot += 1'000'000;
        left = 500'000;
        clock.SlewBy(ClockStep::Forward(700'000), done);
        QCOMPARE(last.result, ClockResult::Ok); // adds 0.2 s: 999.8 s, not 1000.3 s
        QCOMPARE(deltas, (QList<qint64>{600'000, 700'000}));
        left = 0;
        clock.SlewBy(ClockStep::Forward(500'000), done);
        QCOMPARE(last.result, ClockResult::BudgetSpent);
        QVERIFY2(last.detail.endsWith(QLatin1String("it stands 999.8 s from there")),
                 qPrintable(last.detail));
    }

    // No service to ask: told as "not permitted", with what is missing.
    // After a change this run made itself the kernel learns the measured
    // bound, once, after the act; never a bound nobody measured, never
    // after a refusal; a change handed to the service carries the bound
    // there instead, and the service's words of what it told come back.
    void kernelIsToldTheBoundAfterAChange_data()
    {
        QTest::addColumn<bool>("slew");
        QTest::addColumn<int>("ownError");
        QTest::addColumn<qint64>("bound"); // -1: none measured
        QTest::addColumn<QString>("told"); // what the teller got, "" for no call
        QTest::addColumn<bool>("toService");
        QTest::newRow("step with a bound") << false << 0 << qint64(2600) << "2600 2600" << false;
        QTest::newRow("step without one") << false << 0 << qint64(-1) << "" << false;
        QTest::newRow("slew: its size on maxerror") << true << 0 << qint64(3000) << "45000 3000" << false;
        QTest::newRow("step failed") << false << EINVAL << qint64(2600) << "" << false;
        QTest::newRow("step handed over") << false << EPERM << qint64(2600) << "" << true;
        QTest::newRow("slew handed over") << true << EPERM << qint64(3000) << "" << true;
    }
    void kernelIsToldTheBoundAfterAChange()
    {
        QFETCH(bool, slew);
        QFETCH(int, ownError);
        QFETCH(qint64, bound);
        QFETCH(QString, told);
        QFETCH(bool, toService);
        QStringList order;
        LinuxClock clock(
            [&](const timespec &) {
                order << QStringLiteral("set");
                return ownError;
            },
            [&](qint64, bool, const QString &, ErrorBound b, SystemClock::StepDone done) {
                order << QStringLiteral("service %1").arg(b.value_or(-1));
                done(ClockOutcome{ClockResult::Ok, 0, {}, QStringLiteral("as the service told")});
            });
        clock.SetAdjuster([&](const timeval &) {
            order << QStringLiteral("slew");
            return ownError;
        });
        clock.SetSlewer([&](ClockStep, ErrorBound b, SystemClock::StepDone done) {
            order << QStringLiteral("service %1").arg(b.value_or(-1));
            done(ClockOutcome{ClockResult::Ok, 0, {}, QStringLiteral("as the service told")});
        });
        clock.SetTeller([&](qint64 maxerror, qint64 esterror) {
            order << QStringLiteral("%1 %2").arg(maxerror).arg(esterror);
            return 0;
        });
        clock.SetRightCheck([] { return true; });
        clock.SetMonotonic([] { return qint64(0); });
        clock.SetWallClock([] { return kPlausibleUsec; });
        const ErrorBound measured = bound < 0 ? ErrorBound{} : ErrorBound{bound};
        QList<ClockOutcome> outcomes;
        const auto done = [&](const ClockOutcome &o) { outcomes << o; };
        if (slew)
            clock.SlewWithin(ClockStep::Forward(-42000), measured, done);
        else
            clock.StepWithin(QStringLiteral("time.example"), kPlausibleUsec + 500000, false, measured,
                             done);
        QCOMPARE(outcomes.size(), 1);
        QStringList wanted{slew ? QStringLiteral("slew") : QStringLiteral("set")};
        if (toService)
            wanted << QStringLiteral("service %1").arg(bound);
        if (!told.isEmpty())
            wanted << told;
        QCOMPARE(order, wanted);
        if (toService)
            QCOMPARE(outcomes.first().kernelTold, QStringLiteral("as the service told"));
        else if (told.isEmpty())
            QVERIFY(outcomes.first().kernelTold.isEmpty());
        else
            QVERIFY2(outcomes.first().kernelTold.startsWith(QLatin1String("synchronised, maxerror ")),
                     qPrintable(outcomes.first().kernelTold));
    }

    // A clock given its own setter tells no real kernel unless given a teller.
    void ownSetterTellsNoRealKernel()
    {
        LinuxClock clock([](const timespec &) { return 0; });
        clock.SetRightCheck([] { return true; });
        clock.SetMonotonic([] { return qint64(0); });
        clock.SetWallClock([] { return kPlausibleUsec; });
        QList<ClockOutcome> outcomes;
        clock.StepWithin({}, kPlausibleUsec + 500000, false, ErrorBound{2600},
                         [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, ClockResult::Ok);
        QVERIFY(outcomes.first().kernelTold.isEmpty());
    }

    void noServiceReadsAsNotPermitted()
    {
        PrivilegedService service(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                          QStringLiteral("nobus")));
        LinuxClock clock([](const timespec &) { return EPERM; },
                         [&](qint64 usec, bool interactive, const QString &, ErrorBound,
                             SystemClock::StepDone done) {
                             service.SetTime(usec, interactive, std::move(done));
                         });
        clock.SetRightCheck([] { return false; });
        QList<ClockOutcome> outcomes;
        clock.StepTo(kPlausibleUsec, false, [&](const ClockOutcome &o) { outcomes << o; });
        QVERIFY(outcomes.isEmpty()); // never before StepTo returns
        QTRY_COMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, ClockResult::NotPermitted);
        QVERIFY2(outcomes.first().detail.contains(QLatin1String("org.bellwarden.Privileged1")),
                 qPrintable(outcomes.first().detail));
        QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
    }

    // adjtime gets the whole offset, in whole seconds rounded down and a
    // remainder from 0 on; each slew hands on its own offset, which replaces
    // whatever the kernel has left of an earlier one.
    void slewHandsEachWholeOffsetToAdjtime()
    {
        QList<struct timeval> deltas;
        LinuxClock clock([](const timespec &) { return 0; });
        clock.SetAdjuster([&](const struct timeval &d) {
            deltas << d;
            return 0;
        });
        const qint64 offsets[] = {370000, -370000, -1, 1500000};
        QList<ClockOutcome> outcomes;
        for (qint64 offset : offsets)
            clock.SlewBy(ClockStep::Forward(offset), [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(outcomes.size(), 4); // each before SlewBy returned
        for (const ClockOutcome &o : outcomes)
            QCOMPARE(o.result, ClockResult::Ok);
        QCOMPARE(deltas.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(deltas[i].tv_usec >= 0 && deltas[i].tv_usec < 1000000);
            QCOMPARE(qint64(deltas[i].tv_sec) * 1000000 + deltas[i].tv_usec, offsets[i]);
        }
        QCOMPARE(qint64(deltas[1].tv_sec), qint64(-1));
    }

    // Refused for want of the right: the service slews instead, and its
    // answer is the slew's. Other errors, or no service, are the answer.
    void slewGoesToTheServiceOnlyWhenRefused_data()
    {
        QTest::addColumn<int>("ownError");
        QTest::addColumn<bool>("hasService");
        QTest::addColumn<bool>("asksService");
        QTest::addColumn<ClockResult>("result"); // before the service answers
        QTest::newRow("own slew succeeds") << 0 << true << false << ClockResult::Ok;
        QTest::newRow("EPERM") << EPERM << true << true << ClockResult::Ok;
        QTest::newRow("EACCES") << EACCES << true << true << ClockResult::Ok;
        QTest::newRow("EINVAL") << EINVAL << true << false << ClockResult::Invalid;
        QTest::newRow("EPERM, no service") << EPERM << false << false << ClockResult::NotPermitted;
    }
    void slewGoesToTheServiceOnlyWhenRefused()
    {
        QFETCH(int, ownError);
        QFETCH(bool, hasService);
        QFETCH(bool, asksService);
        QFETCH(ClockResult, result);
        LinuxClock clock([](const timespec &) { return 0; });
        clock.SetAdjuster([&](const struct timeval &) { return ownError; });
        QList<std::pair<qint64, SystemClock::StepDone>> asked;
        if (hasService)
            clock.SetSlewer([&](ClockStep by, ErrorBound, SystemClock::StepDone done) {
                asked << std::pair{by.Usec(), std::move(done)};
            });
        QList<ClockOutcome> outcomes;
        clock.SlewBy(ClockStep::Forward(-42000), [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(asked.size(), asksService ? 1 : 0);
        if (asksService) {
            QVERIFY(outcomes.isEmpty()); // the service answers later
            QCOMPARE(asked.first().first, qint64(-42000));
            asked.first().second(ClockOutcome{ClockResult::RateLimited, 0, {}});
            QCOMPARE(outcomes.size(), 1);
            QCOMPARE(outcomes.first().result, ClockResult::RateLimited);
            return;
        }
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, result);
        QCOMPARE(outcomes.first().error, ownError);
    }

    void instantBefore1970NeverReachesTheSetter()
    {
        RecordingSetter setter;
        LinuxClock clock(setter.Get());
        QList<ClockOutcome> outcomes;
        clock.StepTo(-1, false, [&](const ClockOutcome &o) { outcomes << o; });
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().result, ClockResult::Invalid);
        QVERIFY(setter.calls.isEmpty());
    }

    void microsecondsAreTheSameInstant()
    {
        LinuxClock clock([](const timespec &) { return EPERM; });
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const qint64 usec = clock.MicrosecondsSinceEpoch();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(before <= usec / 1000 && usec / 1000 <= after);
    }

    // The default setter in a process that lacks the right: it must come back
    // as a refusal, not as success or a general failure.
    void defaultSetterRefusedWithoutTheRight()
    {
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // Child, single-threaded: only system calls from here on. Without
            // its own user namespace it would not try at all.
            if (unshare(CLONE_NEWUSER) != 0)
                _exit(200);
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            const int error = LinuxClock::SetRealtime(now);
            _exit(error == 0 ? 201 : (error < 200 ? error : 202));
        }
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 200)
            QSKIP("user namespaces are not available here");
        QVERIFY2(WEXITSTATUS(status) != 201, "the clock accepted a change without the right");
        QCOMPARE(WEXITSTATUS(status), EPERM);
        QCOMPARE(LinuxClock::ResultOf(WEXITSTATUS(status)), ClockResult::NotPermitted);
    }

    // The default adjuster in a process that lacks the right is refused, so
    // the service gets the slew. (A zero delta, refused before it is read.)
    void defaultAdjusterRefusedWithoutTheRight()
    {
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            if (unshare(CLONE_NEWUSER) != 0)
                _exit(200);
            const struct timeval none {
            };
            const int error = LinuxClock::AdjustRealtime(none);
            _exit(error == 0 ? 201 : (error < 200 ? error : 202));
        }
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 200)
            QSKIP("user namespaces are not available here");
        QVERIFY2(WEXITSTATUS(status) != 201, "adjtime accepted a change without the right");
        QCOMPARE(WEXITSTATUS(status), EPERM);
    }
};

QTEST_GUILESS_MAIN(TestLinuxClock)
#include "tst_linux_clock.moc"

// Each walk's record turned into what the user gets of it: the settings
// store, the options dialog's fields, the tray tip, the notices with their
// "tell once" rules, and the history, with one sign throughout.
#include "FloorInstants.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "core/DateValue.h"
#include "core/SyncReporter.h"

#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {

// Both the options object and Stored() use this one identity. Stored() looks values up under its
// ExeName, so a different name in either place would make the reads miss what Report wrote.
const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};

// Builds the record that the other helpers and most rows start from. The sign follows the clock's
// movement: a positive forwardSeconds means the clock was behind and had to go forward, a negative
// one that it was ahead. The record is unattended unless a test sets interactive.
SyncRecord Walk(SyncOutcome outcome, double forwardSeconds = 0, ClockResult refusal = ClockResult::Ok)
{
    SyncRecord r;
    r.when = AfterFloor(60);
    r.outcome = outcome;
    // A walk that nobody answered has neither a server nor a step, so both keep their defaults;
    // the history row for it expects "-" in place of a step.
    if (outcome != SyncOutcome::NoAnswer) {
        r.server = QStringLiteral("time.test");
        // The step is held in whole microseconds: 29.6 becomes 29600000 and -0.4 becomes -400000.
        // The cast drops anything finer than a microsecond.
        r.step = ClockStep::Forward(qint64(forwardSeconds * 1e6));
    }
    r.tried = {{QStringLiteral("time.test"),
                outcome == SyncOutcome::NoAnswer ? EntryFate::Silent : EntryFate::Answered}};
    r.refusal = refusal;
    // The instant is the server's time. LastContact is later compared with its time of day, while
    // the tip's hour and minute come from when, the computer's own reading.
    r.instant = AfterFloor(60);
    return r;
}

// A clock thirty years before the release date; time.test was
// `forwardSeconds` ahead of it and no other server in the list answered.
QDateTime DeadClock()
{
    return AfterFloor().addYears(-30);
}

// The time this server gave is not in the record directly: it is when plus the step. So when has
// to be moved back to the dead clock's reading, and the instant is emptied because no time was
// taken.
SyncRecord Unconfirmed(double forwardSeconds)
{
    SyncRecord r = Walk(SyncOutcome::Unconfirmed, forwardSeconds);
    r.when = DeadClock();
    r.deadBattery = true;
    // A second entry that refused puts "passed over other.test (refused)" at the end of the
    // history line and gives the walk no one to confirm the time.
    r.tried << TriedEntry{QStringLiteral("other.test"), EntryFate::Refused};
    r.instant = {};
    return r;
}

// An unattended step of a clock that read before the release date,
// confirmed by `witness` (empty: nobody).
SyncRecord DeadClockStep(const QString &witness)
{
    // Only the deadBattery flag marks the old clock here; when stays at Walk's value. A notice
    // that names the time set must therefore take it from the instant, since when plus 3600 s
    // would come out an hour later.
    SyncRecord r = Walk(SyncOutcome::Stepped, 3600);
    r.deadBattery = true;
    r.witness = witness;
    // A witness that confirms gets the same step as the chosen server, so the two agree exactly.
    // Without one, witnessStep is left unset along with the empty name.
    if (!witness.isEmpty())
        r.witnessStep = r.step;
    return r;
}

// One object takes all three kinds of output, so a test can see them side by side. notices and
// summaries grow together, one entry per notice with the same index, and the "[failure]" suffix
// shows which of the two notifier calls was used.
struct Recorder final : Notifier, SyncHistory, SyncStatusView {
    QStringList notices, lines, status;
    QStringList summaries; // "summary" or "summary [failure]"
    bool refuseHistory = false;
    void Notify(const QString &title, const QString &body) override
    {
        notices << body;
        summaries << title;
    }
    void NotifyFailure(const QString &title, const QString &body) override
    {
        notices << body;
        summaries << title + QStringLiteral(" [failure]");
    }
    bool Append(const SyncRecord &r) override
    {
        // The line is kept even when the write is then reported as refused, so a test can both
        // make the history fail and still count what was offered to it.
        lines << HistoryLine(r);
        return !refuseHistory;
    }
    // The contact text is dropped; what remains is the change, a space and the server, which is
    // the form the status comparison builds.
    void ShowSyncStatus(const QString &change, const QString &, const QString &server) override
    {
        status << change + u' ' + server;
    }
};

// The order of the members matters. The options refer to the store and the autostart, and the
// reporter refers to the options and is handed the recorder, so each must be built before, and
// destroyed after, whatever uses it.
struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, kIdentity};
    Recorder out;
    QStringList tips;
    SyncReporter reporter{options};
    Rig()
    {
        options.LoadSettings();
        reporter.SetNotifier(&out);
        reporter.SetHistory(&out);
        reporter.SetStatusView(&out);
        // The sink holds a pointer to this rig, so a rig must stay where it was built. Tests
        // expect exactly one tip after one Report, which also means that attaching the sink must
        // not send a tip by itself.
        reporter.SetTipSink([this](const QString &tip) { tips << tip; });
    }
    // The tests read an empty result as a setting that was not written.
    QString Stored(const char *key) const { return store.Value(kIdentity.ExeName, QLatin1String(key)); }
};

} // namespace

// Test data columns carry their values through Qt's meta-type system, which needs this declaration
// to hold a SyncRecord. It must stand outside any namespace and before the first column that uses
// the type; lists of records then work without a declaration of their own.
Q_DECLARE_METATYPE(bw::SyncRecord)

class TestSyncReporter : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests. The expected texts hold decimal points, as in "29.6 s", so
    // the default locale is fixed instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // One walk of each kind: what is stored (and read back into the dialog),
    // the tip's second line, the notice, and the history's step and words.
    void outcomeReachesEveryOutput_data()
    {
        // Each row must give its values in this order and with these types; a plain string literal
        // is taken as a QString. The %1 in a tip stands for the hour and minute, filled in by the
        // test body.
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<bool>("storeRefuses");
        QTest::addColumn<QString>("lastDelta"); // stored; empty: nothing stored
        QTest::addColumn<QString>("tip");       // the tip after its first line
        QTest::addColumn<QString>("notice");    // part of the one notice; empty: none
        QTest::addColumn<QString>("history");   // step and words

        // The store keeps clock minus server as a fraction of a day: -29.6 / 86400 =
        // -0.000342592592592593. The tip and the history show the movement instead, so the sign
        // turns round.
        QTest::newRow("moved forward: stored negative, shown positive")
            << Walk(SyncOutcome::Stepped, 29.6) << false << "-0.000342592592592593"
            << "Synchronised %1 from time.test, moved forward 29.6 s"
            << ""
            << "+29.600 s\tset: the clock was behind and has been moved forward";
        // The opposite sign: 0.4 / 86400 = 4.62962962962963E-06, stored positive because the clock
        // was ahead. A number this small is stored in exponent form.
        QTest::newRow("moved back: stored positive, shown negative")
            << Walk(SyncOutcome::Stepped, -0.4) << false << "4.62962962962963E-06"
            << "Synchronised %1 from time.test, moved back 0.4 s"
            << ""
            << "-0.400 s\tset: the clock was ahead and has been moved back";
        // A clock that was already right still counts as a result: "0" is not empty, so the
        // server, the contact time and the dialog's fields are checked as for a step.
        QTest::newRow("right") << Walk(SyncOutcome::InStep) << false << "0"
                               << "Synchronised %1 from time.test, not moved"
                               << ""
                               << "0.000 s\tright: the clock read within the server's second, left alone";
        // The clock did move, so the history line is the same as for a saved step. Only the saving
        // failed: nothing is stored, the dialog's fields stay as they were, and the tip gains a
        // third line.
        QTest::newRow("stepped, the store refuses")
            << Walk(SyncOutcome::Stepped, 29.6) << true << ""
            << "Synchronised %1 from time.test, moved forward 29.6 s\nResult not saved: refused"
            << "could not save the result (refused)"
            << "+29.600 s\tset: the clock was behind and has been moved forward";
        QTest::newRow("too large")
            << Walk(SyncOutcome::TooLarge, 7200) << false << ""
            << "Not synchronised at %1: the clock would have moved forward 2 h; Update Now takes it"
            << "time.test is 2 h ahead of this computer's clock"
            << "+7200.000 s\tnot taken: the server is 2 h ahead; Update Now takes it";
        // The record carries a step of 5 s, but it never reached the clock, so the history shows
        // "-" rather than a movement.
        QTest::newRow("clock service not available")
            << Walk(SyncOutcome::ClockNotSet, 5, ClockResult::Unavailable) << false << ""
            << "Not synchronised at %1: the clock service is not available"
            << "the clock service is not available"
            << "-\tthe clock could not be set";
        // Seconds from the dead clock to AfterFloor(), plus half a second. Adding this step to
        // when gives AfterFloor() and a half second, and a format without fractions prints that as
        // AfterFloor(), which is what the notice is expected to name.
        const double dead = double(DeadClock().secsTo(AfterFloor())) + 0.5;
        QTest::newRow("dead battery, no second server")
            << Unconfirmed(dead) << false << ""
            << "Not synchronised at %1: no second server confirmed time.test's time; Update Now takes it"
            << "time.test gave " + AfterFloor().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                ", but no other server in the list answered to confirm it, so the clock was not set. "
                "Choose Update Now to set it from time.test."
            << QString::asprintf("%+.3f s", dead) +
                "\tnot taken: the clock reads before the release date and no second server confirmed "
                "the time; Update Now takes it; passed over other.test (refused)";
        QTest::newRow("no answer") << Walk(SyncOutcome::NoAnswer) << false << ""
                                   << "No server answered at %1"
                                   << "tried time.test (silent)"
                                   << "-\tno server answered; tried time.test (silent)";
    }
    // Reports one record to a fresh rig and compares each output in turn. An empty lastDelta
    // decides the branch: the result is either stored and shown in the dialog as a whole, or
    // neither happens.
    void outcomeReachesEveryOutput()
    {
        QFETCH(SyncRecord, record);
        QFETCH(bool, storeRefuses);
        QFETCH(QString, lastDelta);
        QFETCH(QString, tip);
        QFETCH(QString, notice);
        QFETCH(QString, history);
        Rig rig;
        rig.store.refuseCommits = storeRefuses;
        rig.reporter.Report(record);

        QCOMPARE(rig.Stored(Keys::LastDelta), lastDelta);
        if (!lastDelta.isEmpty()) {
            QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("time.test"));
            // Settings() is the program's own copy, not the store's, so this shows that the
            // options follow what was written. The contact is a time of day without a date.
            QCOMPARE(rig.options.Settings().LastContact, DateValue::FromTime(record.instant.time()));
            QCOMPARE(rig.out.status,
                     QStringList{rig.options.LastChangeText() + QStringLiteral(" time.test")});
        } else {
            QVERIFY(rig.out.status.isEmpty());
        }
        // The tip gives the time by the computer's clock at the walk, even when that clock is
        // thirty years behind. Comparing the whole list also proves that one Report sends one tip.
        const QString at = record.when.toString(QStringLiteral("HH:mm"));
        QCOMPARE(rig.tips, QStringList{QStringLiteral("Bellwarden\n") + tip.arg(at)});
        // The count is checked first because first() must not be called on an empty list.
        QCOMPARE(rig.out.notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QVERIFY2(rig.out.notices.first().contains(notice), qPrintable(rig.out.notices.first()));
        QCOMPARE(rig.out.lines.size(), 1);
        // Takes everything from the third tab-separated field on, so the tab between the step and
        // the words stays in the text compared.
        QCOMPARE(rig.out.lines.first().section(u'\t', 2), history);
    }

    // A clock that read before the release date: two servers that disagree
    // are both named with what each gave; a step on one server's word (no
    // second answered) is told with the time it set.
    void deadClockNotices_data()
    {
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<QString>("notice"); // part of the one notice
        // Both servers are given as offsets from the same when: a.test one hour ahead, b.test two.
        // The expected notice names when plus 3600 s and when plus 7200 s, not the record's
        // instant.
        SyncRecord disagreed = Walk(SyncOutcome::Disagreed, 3600);
        disagreed.deadBattery = true;
        disagreed.server = QStringLiteral("a.test");
        disagreed.witness = QStringLiteral("b.test");
        // The LL keeps the product in 64 bits; 7200 times 1000000 is 7.2 billion, more than a
        // 32-bit int can hold.
        disagreed.witnessStep = ClockStep::Forward(7200LL * 1000000);
        SyncRecord asked = Walk(SyncOutcome::Stepped, 3600);
        asked.interactive = true;
        const QString at = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        QTest::newRow("two disagree") << disagreed
                                      << QStringLiteral("They disagree: a.test gave %1 and b.test gave %2")
                                             .arg(disagreed.when.addSecs(3600).toString(at),
                                                  disagreed.when.addSecs(7200).toString(at));
        QTest::newRow("no second answered")
            << DeadClockStep(QString())
            << QStringLiteral("set from time.test alone, to %1").arg(AfterFloor(60).toString(at));
        // This record has no dead battery. It is an ordinary step that the user asked for, and so
        // it is told by its movement rather than by the time it set.
        QTest::newRow("asked for: what moved")
            << asked << QStringLiteral("set from time.test: it moved forward");
    }
    void deadClockNotices()
    {
        QFETCH(SyncRecord, record);
        QFETCH(QString, notice);
        Rig rig;
        rig.reporter.Report(record);
        QCOMPARE(rig.out.notices.size(), 1);
        QVERIFY2(rig.out.notices.first().contains(notice), qPrintable(rig.out.notices.first()));
    }

    // A server's time that no correct clock can read is refused: told, with
    // where it lies, and nothing stored.
    void implausibleTimeIsTold_data()
    {
        QTest::addColumn<QDateTime>("offered");
        QTest::addColumn<QString>("says");
        QTest::newRow("before the release date")
            << AfterFloor().addYears(-27)
            << QStringLiteral("before %1").arg(QLatin1String(BW_RELEASE_DATE));
        // Noon on 2 January lies in 2100 in whichever time zone it is read, as no two zones are
        // more than 26 hours apart.
        QTest::newRow("2100") << QDateTime(QDate(2100, 1, 2), QTime(12, 0))
                              << QStringLiteral("in 2100 or later");
    }
    void implausibleTimeIsTold()
    {
        QFETCH(QDateTime, offered);
        QFETCH(QString, says);
        SyncRecord r = Walk(SyncOutcome::Implausible, 0, ClockResult::Implausible);
        // Walk fills in a plausible instant, so it has to be replaced; the wording of where the
        // time lies depends on this value.
        r.instant = offered;
        Rig rig;
        rig.reporter.Report(r);
        QCOMPARE(rig.out.notices.size(), 1);
        QVERIFY2(rig.out.notices.first().contains(QStringLiteral("time.test was refused: it lies ") + says),
                 qPrintable(rig.out.notices.first()));
        QVERIFY(rig.Stored(Keys::LastServer).isEmpty());
        QVERIFY(rig.Stored(Keys::LastDelta).isEmpty());
    }

    // ... and one that a second server confirmed is quiet.
    void confirmedDeadClockStepIsQuiet()
    {
        // The same record as in the "no second answered" row apart from its witness, so it is the
        // witness alone that silences the notice.
        Rig rig;
        rig.reporter.Report(DeadClockStep(QStringLiteral("b.test")));
        QVERIFY2(rig.out.notices.isEmpty(), qPrintable(rig.out.notices.join(u'|')));
    }

    // Every notice that repeats is told once: per run for refusals, a failed
    // write and unreadable replies; per run of failures for "no answer"; and
    // until a server's time is taken again for a step too large.
    void toldOnce_data()
    {
        QTest::addColumn<QList<SyncRecord>>("walks");
        QTest::addColumn<int>("notices");
        // The walk itself succeeds from time.test, which is quiet. The notice comes from bad.test,
        // put in front as an entry asked earlier whose reply could not be read.
        SyncRecord unreadable = Walk(SyncOutcome::Stepped, 1);
        unreadable.tried.prepend({QStringLiteral("bad.test"), EntryFate::Unreadable});
        const SyncRecord failed = Walk(SyncOutcome::NoAnswer);
        const SyncRecord stepped = Walk(SyncOutcome::Stepped, 1);
        const SyncRecord large = Walk(SyncOutcome::TooLarge, 7200);
        const SyncRecord busy = Walk(SyncOutcome::ClockNotSet, 1, ClockResult::Busy);
        const SyncRecord unauthorised = Walk(SyncOutcome::ClockNotSet, 1, ClockResult::NotAuthorized);
        // Counted through: the first failure tells, the second is quiet, the step ends the run of
        // failures, the next failure tells again and the last is quiet, which makes 2.
        QTest::newRow("no answer: once per run of failures")
            << QList<SyncRecord>{failed, failed, stepped, failed, failed} << 2;
        QTest::newRow("too large: again once a time was taken")
            << QList<SyncRecord>{large, large, stepped, large} << 2;
        const SyncRecord unconfirmed = Unconfirmed(1e9);
        // The first unconfirmed walk tells and its repeat does not; the large step is a different
        // notice and tells; the step taken re-arms; the last walk tells again, which makes 3.
        QTest::newRow("unconfirmed: again once a time was taken")
            << QList<SyncRecord>{unconfirmed, unconfirmed, large, stepped, unconfirmed} << 3;
        // Unlike the rows above, a step taken does not re-arm a refusal: busy tells once,
        // unauthorised once, and the busy after the step stays quiet.
        QTest::newRow("each kind of refusal once")
            << QList<SyncRecord>{busy, busy, unauthorised, stepped, busy} << 2;
        QTest::newRow("unreadable reply once per run")
            << QList<SyncRecord>{unreadable, stepped, unreadable} << 1;
    }
    void toldOnce()
    {
        QFETCH(QList<SyncRecord>, walks);
        QFETCH(int, notices);
        // One rig for the whole list stands for one run of the program. What has already been told
        // is remembered across the reports, so a rig per walk would tell each of them anew.
        Rig rig;
        for (const SyncRecord &walk : walks)
            rig.reporter.Report(walk);
        QCOMPARE(rig.out.notices.size(), notices);
    }

    // A refused write is told once and stays in the tip until a write works.
    void failedWritesShowInTheTip()
    {
        Rig rig;
        rig.store.refuseCommits = true;
        rig.out.refuseHistory = true;
        // The first report brings two notices, one for each failing write. The second brings none,
        // yet both lines are still in the tip afterwards.
        rig.reporter.Report(Walk(SyncOutcome::Stepped, 1));
        rig.reporter.Report(Walk(SyncOutcome::Stepped, 2));
        QCOMPARE(rig.out.notices.size(), 2); // the store, the history
        QVERIFY(rig.reporter.Tip().endsWith(
            QStringLiteral("\nResult not saved: refused\nHistory not written")));
        rig.store.refuseCommits = false;
        rig.out.refuseHistory = false;
        rig.reporter.Report(Walk(SyncOutcome::Stepped, 3));
        // Nothing may follow the movement, so this shows that both failure lines have gone.
        // Recovery is not announced either: the count stays at 2.
        QVERIFY(rig.reporter.Tip().endsWith(QStringLiteral("moved forward 3.0 s")));
        QCOMPARE(rig.out.notices.size(), 2);
    }

    // "Update Now" always ends in a notice, whatever the tell-once rules
    // say about unattended walks, and its summary says what happened; a
    // failure's notice is marked as one, so it can offer "Update Now" and
    // "Help". The same walks unattended and successful say nothing.
    void updateNowAlwaysTells_data()
    {
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body"); // part of the body
        // A step of 12000 microseconds with a bound of 3000 is expected as "12 ms ±3 ms", and the
        // slewed flag adds the word in brackets.
        SyncRecord refined = Walk(SyncOutcome::Stepped, 0.012);
        refined.uncertaintyUsec = 3000;
        refined.slewed = true;
        QTest::newRow("moved") << Walk(SyncOutcome::Stepped, 5) << "Clock moved forward 5.0 s"
                               << "set from time.test: it moved forward 5.0 s.";
        QTest::newRow("moved a little, with its bound") << refined << "Clock moved forward 12 ms"
                                                        << "moved forward 12 ms \u00b13 ms (slewed)";
        QTest::newRow("left alone") << Walk(SyncOutcome::InStep) << "Clock left alone"
                                    << "already agrees with time.test (not moved)";
        QTest::newRow("no answer") << Walk(SyncOutcome::NoAnswer) << "Synchronisation failed [failure]"
                                   << "tried time.test (silent)";
        // A service that is not installed has a summary of its own; the other refusals in this
        // table, Forbidden and Busy, share the general one and differ in the body.
        QTest::newRow("service missing") << Walk(SyncOutcome::ClockNotSet, 1, ClockResult::NotPermitted)
                                         << "Clock service not installed [failure]"
                                         << "clock service is not installed";
        QTest::newRow("the machine forbids it") << Walk(SyncOutcome::ClockNotSet, 1, ClockResult::Forbidden)
                                                << "Synchronisation failed [failure]"
                                                << "may not be set on this machine";
        QTest::newRow("dead battery, unconfirmed") << Unconfirmed(1e9) << "Time not confirmed [failure]"
                                                   << "no other server in the list answered";
        QTest::newRow("too large: what the server says now")
            << Walk(SyncOutcome::TooLarge, 7200) << "Synchronisation failed [failure]"
            << "time.test is 2 h ahead";
        QTest::newRow("refused") << Walk(SyncOutcome::ClockNotSet, 1, ClockResult::Busy)
                                 << "Synchronisation failed [failure]"
                                 << "busy";
    }
    void updateNowAlwaysTells()
    {
        QFETCH(SyncRecord, record);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        Rig rig;
        // Unattended first: quiet on success, told once on a failure.
        rig.reporter.Report(record);
        rig.reporter.Report(record);
        const qsizetype unattended = rig.out.notices.size();
        // Two unattended reports of the same record: a success stays silent both times, a failure
        // speaks the first time only. This also uses up the tell-once rules before the user asks.
        QCOMPARE(unattended, record.Synchronised() ? 0 : 1);
        // Asked for, twice: told each time.
        record.interactive = true;
        // The interactive flag was set on this test's own copy of the row. Both reports must now
        // tell, although the same failure has been told already, and last() looks at the final one
        // of them.
        rig.reporter.Report(record);
        rig.reporter.Report(record);
        QCOMPARE(rig.out.notices.size(), unattended + 2);
        QCOMPARE(rig.out.summaries.last(), summary);
        QVERIFY2(rig.out.notices.last().contains(body), qPrintable(rig.out.notices.last()));
    }

    // While a walk runs the tip names its server; the walk's end replaces
    // that line with the outcome.
    void tipNamesTheServerBeingAsked()
    {
        Rig rig;
        rig.reporter.WalkStarted(QStringLiteral("a.test"));
        QCOMPARE(rig.tips.last(), QStringLiteral("Bellwarden\nSynchronising with a.test\u2026"));
        // A second call without a Report between them is a walk moving on to its next server; the
        // new name replaces the old one instead of being added to it.
        rig.reporter.WalkStarted(QStringLiteral("b.test"));
        QCOMPARE(rig.tips.last(), QStringLiteral("Bellwarden\nSynchronising with b.test\u2026"));
        rig.reporter.Report(Walk(SyncOutcome::Stepped, 3));
        QVERIFY(rig.tips.last().endsWith(QStringLiteral("from time.test, moved forward 3.0 s")));
    }

    // A missing clock service is told once for each time it goes missing,
    // not at every start: the state is kept in the settings store.
    void serviceMissingOncePerInstallationState()
    {
        MemoryStore store;
        RecordingAutoStart autostart;
        const SyncRecord missing = Walk(SyncOutcome::ClockNotSet, 1, ClockResult::NotPermitted);
        // Each call stands for one start of the program: options, recorder and reporter are new,
        // and only the store outside the lambda lives on. The recorder is declared before the
        // reporter that points to it, so it is destroyed after it.
        const auto run = [&](const QList<SyncRecord> &walks) {
            mdlOptions options(store, autostart, kIdentity);
            options.LoadSettings();
            Recorder out;
            SyncReporter reporter(options);
            reporter.SetNotifier(&out);
            for (const SyncRecord &walk : walks)
                reporter.Report(walk);
            return out.notices.size();
        };
        QCOMPARE(run({missing, missing}), 1);
        QCOMPARE(run({missing}), 0);                                // the next start: told already
        // The step proves that the service is there and clears the stored state, so its next
        // absence is news. That absence is stored in turn, which is why the run after this one is
        // quiet.
        QCOMPARE(run({Walk(SyncOutcome::Stepped, 1), missing}), 1); // installed, then gone again
        QCOMPARE(run({missing}), 0);
    }

    // A listen that fails is told under "Port 13 not served" with the box's
    // cause, once for each cause until the port is served again; a stop is
    // not a failure.
    void portNotServedOncePerCause_data()
    {
        QTest::addColumn<QString>("events"); // what the listener went through
        QTest::addColumn<QStringList>("bodies");
        const QString inUse = QStringLiteral("The port is in use by another program.");
        const QString refused = QStringLiteral(
            "This user was refused org.bellwarden.serve-daytime, the right to serve the port.");
        const QString noService = QStringLiteral(
            "This user may not open ports below 1024, and the privileged "
            "service that opens them is not available.");
        QTest::newRow("in use") << "inuse" << QStringList{inUse};
        QTest::newRow("the same cause twice: once") << "inuse inuse" << QStringList{inUse};
        // The last "inuse" stays quiet although another cause came between, so it is not enough to
        // remember only the latest cause.
        QTest::newRow("two causes: each") << "inuse refused inuse" << QStringList{inUse, refused};
        QTest::newRow("served in between: again")
            << "noservice serving noservice" << QStringList{noService, noService};
        // A stop arrives as NotListening without an error, and that is what sets it apart from a
        // failed listen.
        QTest::newRow("stopped and started: no notice") << "serving stopped serving" << QStringList{};
        QTest::newRow("opening, then refused") << "opening refused" << QStringList{refused};
        // The texts for these come from the system and can vary, so "*" asks only for one
        // non-empty line. The repeated emfile is quiet, leaving one notice for each errno.
        QTest::newRow("errnos without a kind of their own: each")
            << "emfile emfile enobufs" << QStringList{QStringLiteral("*"), QStringLiteral("*")};
    }
    void portNotServedOncePerCause()
    {
        QFETCH(QString, events);
        QFETCH(QStringList, bodies);
        Rig rig;
        const QString action = QStringLiteral("org.bellwarden.serve-daytime");
        // Turns each word of the row into one call on the same reporter. A word it does not know
        // fails the test, so a misspelt row cannot pass by doing nothing.
        for (const QString &event : events.split(u' ')) {
            if (event == QLatin1String("serving"))
                rig.reporter.ListenerChanged(ListenerState::Listening);
            else if (event == QLatin1String("opening"))
                rig.reporter.ListenerChanged(ListenerState::Opening);
            else if (event == QLatin1String("stopped"))
                rig.reporter.ListenerChanged(ListenerState::NotListening);
            else if (event == QLatin1String("inuse"))
                rig.reporter.ListenerChanged(ListenerState::NotListening, {EADDRINUSE, SysOrigin::Bind});
            else if (event == QLatin1String("refused"))
                rig.reporter.ListenerChanged(ListenerState::NotListening, {EACCES, SysOrigin::PortOpener},
                                             action);
            else if (event == QLatin1String("noservice"))
                rig.reporter.ListenerChanged(ListenerState::NotListening, {EPERM, SysOrigin::PortOpener});
            else if (event == QLatin1String("emfile"))
                rig.reporter.ListenerChanged(ListenerState::NotListening, {EMFILE, SysOrigin::Socket});
            else if (event == QLatin1String("enobufs"))
                rig.reporter.ListenerChanged(ListenerState::NotListening, {ENOBUFS, SysOrigin::Socket});
            else
                QFAIL(qPrintable(event));
        }
        // Compares the number of notices and their titles at once. The titles carry no
        // "[failure]", so these notices must come through Notify and not NotifyFailure.
        QCOMPARE(rig.out.summaries, QStringList(bodies.size(), QStringLiteral("Port 13 not served")));
        QCOMPARE(rig.out.notices.size(), bodies.size());
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            if (bodies[i] == QLatin1String("*")) // the system's own words
                QVERIFY2(!rig.out.notices[i].isEmpty() && !rig.out.notices[i].contains(u'\n'),
                         qPrintable(rig.out.notices[i]));
            else
                QCOMPARE(rig.out.notices[i], bodies[i]);
        }
        // The loop accepts any single line for "*", so the two texts are compared here to show
        // that the second errno was told in words of its own.
        if (bodies.size() > 1 && bodies[0] == QLatin1String("*"))
            QVERIFY(rig.out.notices[0] != rig.out.notices[1]);
    }
};

// Starts a QCoreApplication only, so the test runs without a display. The generated moc file must
// be included after the class, because Q_OBJECT is used in a source file here and not in a header.
QTEST_GUILESS_MAIN(TestSyncReporter)
#include "tst_sync_reporter.moc"

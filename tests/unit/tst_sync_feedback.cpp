// What the user reads about synchronisation: the history line, the tray
// tip and the notices, each a table of records.
#include "core/SyncFeedback.h"
#include "core/SyncHistory.h"
#include "ReleaseFloor.h"

#include <QtTest>

using namespace bw;

namespace {
// 08:43:12 on the day after the release date, local time.
QDateTime At0843()
{
    // Going by the local date and adding a whole day puts 08:43:12 after the release floor
    // whatever hour of the day the floor itself falls on. The date moves with each release, so the
    // expected texts quote the time of day but not the date.
    const QDate day = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS).date().addDays(1);
    return QDateTime(day, QTime(8, 43, 12));
}

// The base record the other helpers build on. A positive forwardSeconds means the clock was behind
// and has to go forward, a negative one that it was ahead. Leaving the argument out leaves the
// step unset, which is not the same as passing 0.0: an unset step prints as "-" in the history, a
// zero step as "0.000 s".
SyncRecord Walk(SyncOutcome outcome, const QString &server = QStringLiteral("time.example"),
                std::optional<double> forwardSeconds = std::nullopt)
{
    SyncRecord r;
    r.when = At0843();
    r.server = server;
    r.outcome = outcome;
    // Steps are held in whole microseconds, so -0.5261 becomes -526100. Rounding instead of
    // truncating matters because a decimal fraction times 1e6 may land just below the intended
    // integer and would then lose a microsecond.
    if (forwardSeconds)
        r.step = ClockStep::Forward(qint64(std::llround(*forwardSeconds * 1e6)));
    // An empty server stands for a walk nobody answered. Its list of tried entries stays empty,
    // and a row that needs one fills it in itself.
    if (!server.isEmpty())
        r.tried = {{server, EntryFate::Answered}};
    return r;
}

// A walk that measured a clock `keeper` keeps.
SyncRecord Kept(ClockKeeper keeper, double forwardSeconds)
{
    // The step here is an offset that was measured and not applied, which is why the expected
    // texts say that the server is ahead or behind and not that the clock was moved.
    SyncRecord r = Walk(SyncOutcome::KeptElsewhere, QStringLiteral("time.example"), forwardSeconds);
    r.keeper = keeper;
    return r;
}

// A walk that refined its reading: how sure it is, and whether it slewed.
SyncRecord Precise(SyncRecord r, qint64 uncertaintyUsec, bool slewed)
{
    // The uncertainty is in microseconds, while the texts show it rounded: 2600 reads as ±3 ms.
    // The record is taken by value and returned, so this can wrap Walk() or Kept() inside a single
    // row.
    r.uncertaintyUsec = uncertaintyUsec;
    r.slewed = slewed;
    return r;
}

SyncRecord Refused(ClockResult why, const QString &detail = {})
{
    // Implausible has an outcome of its own; the other reasons share ClockNotSet. The fixed step
    // of -7200 s is what the expected "moved back 2 h" comes from, and rows that do not expect a
    // step in their text show that it is held back.
    SyncRecord r = Walk(why == ClockResult::Implausible ? SyncOutcome::Implausible
                                                        : SyncOutcome::ClockNotSet,
                        QStringLiteral("time.example"), -7200.0);
    // Since several reasons share one outcome, this field is what lets the tip and the notice word
    // each of them differently.
    r.refusal = why;
    r.detail = detail;
    return r;
}
} // namespace

// Test columns carry their values through Qt's meta-type system, so addColumn and QFETCH need
// these types known to it. The macro belongs at global scope, hence its place after the unnamed
// namespace and before the class that uses the types.
Q_DECLARE_METATYPE(bw::SyncRecord)
Q_DECLARE_METATYPE(std::optional<bw::SyncRecord>)

class TestSyncFeedback : public QObject {
    Q_OBJECT
private slots:
    // The tray's badge: only a walk whose time was taken (set, or found
    // right) clears it.
    void needsAttention_data()
    {
        // The outcome travels as an int, which needs no meta-type declaration, and is cast back to
        // SyncOutcome in the test body.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("attention");
        QTest::newRow("stepped") << int(SyncOutcome::Stepped) << false;
        QTest::newRow("in step") << int(SyncOutcome::InStep) << false;
        QTest::newRow("too large") << int(SyncOutcome::TooLarge) << true;
        QTest::newRow("implausible") << int(SyncOutcome::Implausible) << true;
        QTest::newRow("clock not set") << int(SyncOutcome::ClockNotSet) << true;
        QTest::newRow("no answer") << int(SyncOutcome::NoAnswer) << true;
        QTest::newRow("dead battery, unconfirmed") << int(SyncOutcome::Unconfirmed) << true;
        // Nothing wrong: another service keeps the clock.
        QTest::newRow("kept elsewhere") << int(SyncOutcome::KeptElsewhere) << false;
    }
    void needsAttention()
    {
        QFETCH(int, outcome);
        QFETCH(bool, attention);
        // The record carries an outcome and a server but no step, so the answer has to come
        // without a measured offset being present.
        QCOMPARE(SyncFeedback::NeedsAttention(Walk(SyncOutcome(outcome))), attention);
    }

    // Qt Test runs this before the first test and its data function wherever it stands in the
    // class. The order matters: At0843() builds local times, and the offset checks in
    // historyLine() hold only once the zone is set.
    void initTestCase()
    {
        // A zone away from UTC, so the offset in the history shows.
        qputenv("TZ", "Europe/Berlin");
    }

    void historyLine_data()
    {
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<QStringList>("fields"); // server, step, outcome
        // The sign is that of the correction, not of the clock's error: a clock 93.7 s behind
        // gives +93.700 s. The column has a fixed three decimals, so the -0.5261 of the next row
        // comes out as -0.526.
        QTest::newRow("behind, moved forward: positive")
            << Walk(SyncOutcome::Stepped, "time.example", 93.7)
            << QStringList{"time.example", "+93.700 s",
                           "set: the clock was behind and has been moved forward"};
        QTest::newRow("ahead, moved back: negative")
            << Walk(SyncOutcome::Stepped, "time.example", -0.5261)
            << QStringList{"time.example", "-0.526 s", "set: the clock was ahead and has been moved back"};
        QTest::newRow("right, left alone")
            << Walk(SyncOutcome::InStep, "time.example", 0.0)
            << QStringList{"time.example", "0.000 s",
                           "right: the clock read within the server's second, left alone"};
        // The step is 10800 + 720 + 0.5 = 11520.5 s. The column keeps the exact figure, while the
        // sentence rounds it to hours and minutes and drops the half second.
        QTest::newRow("too large, not taken")
            << Walk(SyncOutcome::TooLarge, "time.example", 3 * 3600 + 12 * 60 + 0.5)
            << QStringList{"time.example", "+11520.500 s",
                           "not taken: the server is 3 h 12 min ahead; Update Now takes it"};
        SyncRecord none = Walk(SyncOutcome::NoAnswer, QString());
        none.tried = {{"a.example", EntryFate::Silent}, {"::1", EntryFate::Closed}};
        QTest::newRow("no answer says what each server did")
            << none
            << QStringList{"-", "-",
                           "no server answered; tried a.example (silent), ::1 (closed without a reply)"};
        SyncRecord passed = Walk(SyncOutcome::Stepped, "good.example", 1.0);
        // Walk() has already listed good.example as answered, so the failed entry goes in front of
        // it to keep the list in the order the servers were tried.
        passed.tried.prepend({"bad.example", EntryFate::Unreadable});
        QTest::newRow("servers passed over on the way")
            << passed
            << QStringList{"good.example", "+1.000 s",
                           "set: the clock was behind and has been moved forward; passed over bad.example "
                           "(unreadable reply)"};
        // A dead battery's walk goes on past the first answer: the entries
        // that answered are named as such, only the rest as passed over.
        SyncRecord confirmed = Walk(SyncOutcome::Stepped, "a.example", 2e9);
        confirmed.deadBattery = true;
        confirmed.witness = QStringLiteral("b.example");
        // The list is now a.example (answered), x.example (silent), b.example (answered). The time
        // comes from the first and its confirmation from the last, so x.example alone may appear
        // as passed over, although b.example also follows the server whose time was used.
        confirmed.tried << TriedEntry{"x.example", EntryFate::Silent}
                        << TriedEntry{"b.example", EntryFate::Answered};
        QTest::newRow("dead battery confirmed by a later entry")
            << confirmed
            << QStringList{"a.example", "+2000000000.000 s",
                           "set: the clock was behind and has been moved forward; confirmed by b.example; "
                           "passed over x.example (silent)"};
        // The record does hold a step of -7200 s, but the clock was not moved, so the column must
        // show "-". The Implausible row below has the same step and prints it.
        QTest::newRow("clock not set keeps no step")
            << Refused(ClockResult::Failed, "not permitted")
            << QStringList{"time.example", "-", "the clock could not be set: not permitted"};
        // The instant is what separates the two kinds of implausible time. Without one, the same
        // refusal is worded as lying before the release date, as refusedNotice_data() shows. The
        // second of January at midnight UTC is still in 2100 in zones west of Greenwich.
        SyncRecord late = Refused(ClockResult::Implausible);
        late.instant = QDateTime(QDate(2100, 1, 2), QTime(0, 0), Qt::UTC);
        QTest::newRow("2100 is not before the release date")
            << late
            << QStringList{"time.example", "-7200.000 s",
                           "not taken: the server's time is in 2100 or later"};
        // Three roundings of one reading: 0.0124 s gives +0.012 s in the column and 12 ms in the
        // sentence, and 2600 µs gives ±3 ms. The slewed flag changes the verb from "set" to
        // "slewed" and adds the closing "(slewed)".
        QTest::newRow("refined, slewed forward: milliseconds and how sure")
            << Precise(Walk(SyncOutcome::Stepped, "time.example", 0.0124), 2600, true)
            << QStringList{"time.example", "+0.012 s",
                           "slewed: the clock was behind and is being sped up (moved forward 12 ms \u00b13 "
                           "ms (slewed))"};
        QTest::newRow("refined, slewed back")
            << Precise(Walk(SyncOutcome::Stepped, "time.example", -0.4306), 4000, true)
            << QStringList{"time.example", "-0.431 s",
                           "slewed: the clock was ahead and is being slowed (moved back 431 ms \u00b14 ms "
                           "(slewed))"};
        QTest::newRow("refined, stepped back over half a second")
            << Precise(Walk(SyncOutcome::Stepped, "time.example", -0.9381), 3000, false)
            << QStringList{
                   "time.example", "-0.938 s",
                   "set: the clock was ahead and has been moved back (moved back 938 ms \u00b13 ms)"};
        // The same outcome without an uncertainty reads "within the server's second". A refined
        // reading can claim more, so the wording changes and the doubt is given, 4200 µs as ±4 ms.
        QTest::newRow("refined, left alone")
            << Precise(Walk(SyncOutcome::InStep, "time.example", 0.0), 4200, false)
            << QStringList{
                   "time.example", "0.000 s",
                   "right: the clock agreed with the server's time, left alone (not moved \u00b14 ms)"};
        // Without an uncertainty the sentence gives whole seconds, so 5.2 reads as 5 s. The
        // refined row below goes down to milliseconds, -0.0123 s reading as 12 ms behind.
        QTest::newRow("kept by the system's time service: the offset measured")
            << Kept(ClockKeeper::SystemService, 5.2)
            << QStringList{"time.example", "+5.200 s",
                           "left alone: kept by the system's time service; the server is 5 s ahead"};
        QTest::newRow("kept by another synchroniser, refined under a second")
            << Precise(Kept(ClockKeeper::KernelReports, -0.0123), 2000, false)
            << QStringList{"time.example", "-0.012 s",
                           "left alone: kept by another synchroniser (the kernel reports the clock "
                           "synchronised); the server is 12 ms behind \u00b12 ms"};
        // The history is one record to a line with tabs between fields, so a server name holding
        // either character could forge a field or a whole entry. The expected text has the newline
        // and tab spelled out as \n and \t, the backslash doubled and the control character
        // written as \x01. Doubling the backslash keeps a literal one distinct from an escape.
        QTest::newRow("a name cannot break the line")
            << Walk(SyncOutcome::InStep, "evil\n2026-01-01T00:00:00Z\tfake\\\x01", 0.0)
            << QStringList{"evil\\n2026-01-01T00:00:00Z\\tfake\\\\\\x01", "0.000 s",
                           "right: the clock read within the server's second, left alone"};
    }
    void historyLine()
    {
        QFETCH(SyncRecord, record);
        QFETCH(QStringList, fields);
        const QString line = HistoryLine(record);
        // This comes before the split because a stray newline would not change the number of
        // tab-separated fields and would pass the count below.
        QVERIFY(!line.contains(u'\n'));
        const QStringList got = line.split(u'\t');
        // A failed QCOMPARE leaves the function, so this also guards the indexing that follows.
        QCOMPARE(got.size(), 4);
        // The local time with its offset: it reads back as the same instant.
        QCOMPARE(got[0], At0843().toOffsetFromUtc(At0843().offsetFromUtc()).toString(Qt::ISODate));
        // Which of the two Berlin offsets applies, winter or summer, depends on the release date,
        // so both are accepted. UTC is not, as that would mean the zone set in initTestCase() had
        // no effect.
        QVERIFY2(got[0].endsWith(u"+01:00") || got[0].endsWith(u"+02:00"), qPrintable(got[0]));
        // The parsed value has a fixed offset and At0843() is local time; QDateTime compares them
        // as instants, so the different forms do not matter.
        QCOMPARE(QDateTime::fromString(got[0], Qt::ISODate), At0843());
        QCOMPARE(got.mid(1), fields);
    }

    void trayTip_data()
    {
        QTest::addColumn<std::optional<SyncRecord>>("last");
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("tip");
        // A row's value must have exactly the type its column was declared with, so a plain
        // SyncRecord has to be wrapped before it is streamed in.
        const auto some = [](const SyncRecord &r) { return std::optional<SyncRecord>(r); };
        QTest::newRow("before any walk") << std::optional<SyncRecord>() << ""
                                         << "Bellwarden";
        QTest::newRow("moved forward")
            << some(Walk(SyncOutcome::Stepped, "time.example", 29.61)) << ""
            << "Bellwarden\nSynchronised 08:43 from time.example, moved forward 29.6 s";
        // A reading with no uncertainty is shown in seconds with one decimal even below a second:
        // -0.44 s reads as 0.4 s. The refined rows further down use milliseconds for steps of that
        // size.
        QTest::newRow("moved back") << some(Walk(SyncOutcome::Stepped, "time.example", -0.44)) << ""
                                    << "Bellwarden\nSynchronised 08:43 from time.example, moved back 0.4 s";
        QTest::newRow("already right") << some(Walk(SyncOutcome::InStep, "::1", 0.0)) << ""
                                       << "Bellwarden\nSynchronised 08:43 from ::1, not moved";
        QTest::newRow("no answer") << some(Walk(SyncOutcome::NoAnswer, QString())) << ""
                                   << "Bellwarden\nNo server answered at 08:43";
        QTest::newRow("too large")
            << some(Walk(SyncOutcome::TooLarge, "time.example", -(3 * 3600 + 12 * 60.0))) << ""
            << "Bellwarden\nNot synchronised at 08:43: the clock would have moved back 3 h 12 min; "
               "Update Now takes it";
        QTest::newRow("clock service not available")
            << some(Refused(ClockResult::Unavailable)) << ""
            << "Bellwarden\nNot synchronised at 08:43: the clock service is not available";
        QTest::newRow("clock service missing")
            << some(Refused(ClockResult::NotPermitted)) << ""
            << "Bellwarden\nNot synchronised at 08:43: the clock service is not installed";
        QTest::newRow("the machine forbids it")
            << some(Refused(ClockResult::Forbidden)) << ""
            << "Bellwarden\nNot synchronised at 08:43: the clock may not be set on this machine";
        QTest::newRow("refined and slewed")
            << some(Precise(Walk(SyncOutcome::Stepped, "time.example", 0.012), 3000, true)) << ""
            << "Bellwarden\nSynchronised 08:43 from time.example, moved forward 12 ms \u00b13 ms (slewed)";
        // The step and its doubt choose their units separately: 1.2 s is too long for
        // milliseconds, yet 3000 µs still reads as ±3 ms beside it.
        QTest::newRow("refined, stepped over a second")
            << some(Precise(Walk(SyncOutcome::Stepped, "time.example", -1.2), 3000, false)) << ""
            << "Bellwarden\nSynchronised 08:43 from time.example, moved back 1.2 s \u00b13 ms";
        QTest::newRow("refined and right")
            << some(Precise(Walk(SyncOutcome::InStep, "time.example", 0.0), 2000, false)) << ""
            << "Bellwarden\nSynchronised 08:43 from time.example, not moved \u00b12 ms";
        // A server that says it may be off by up to 5 s: a "±" of seconds.
        QTest::newRow("a server's own doubt, in seconds")
            << some(Precise(Walk(SyncOutcome::InStep, "time.example", 0.0), 5512000, false)) << ""
            << "Bellwarden\nSynchronised 08:43 from time.example, not moved \u00b15.5 s";
        QTest::newRow("kept by the system's time service")
            << some(Kept(ClockKeeper::SystemService, -5.4)) << ""
            << "Bellwarden\nKept by the system's time service; at 08:43 time.example is 5 s behind";
        // 0.0034 s reads as 3 ms, and 1500 µs rounds up to ±2 ms. The tip leaves out the remark
        // about the kernel that the history line has for the same keeper.
        QTest::newRow("kept by another synchroniser, refined")
            << some(Precise(Kept(ClockKeeper::KernelReports, 0.0034), 1500, false)) << ""
            << "Bellwarden\nKept by another synchroniser; at 08:43 time.example is 3 ms ahead \u00b12 ms";
        // Trouble is added as a line of its own beneath the result and does not replace it: the
        // clock was set even though the record could not be saved.
        QTest::newRow("result not saved")
            << some(Walk(SyncOutcome::Stepped, "time.example", 1.0)) << "Result not saved: disk full"
            << "Bellwarden\nSynchronised 08:43 from time.example, moved forward 1.0 s\nResult not saved: "
               "disk full";
    }
    void trayTip()
    {
        QFETCH(std::optional<SyncRecord>, last);
        QFETCH(QString, trouble);
        QFETCH(QString, tip);
        // The C locale is passed explicitly so that the 24-hour time and the decimal point do not
        // depend on the settings of the machine running the tests.
        QCOMPARE(SyncFeedback::TrayTip(last, trouble, QLocale::c()), tip);
    }

    // The time and the figures in the tip follow the reader's locale; the
    // words are the translation's concern.
    void trayTipFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("line");
        QTest::newRow("English (US): 12-hour clock")
            << QLocale(QLocale::English, QLocale::UnitedStates)
            << "Synchronised 8:43 AM from time.example, moved forward 29.6 s";
        QTest::newRow("German: decimal comma")
            << QLocale(QLocale::German, QLocale::Germany)
            << "Synchronised 08:43 from time.example, moved forward 29,6 s";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France)
                                << "Synchronised 08:43 from time.example, moved forward 29,6 s";
    }
    void trayTipFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, line);
        // Every row uses this one record, so differences between the expected lines come from the
        // locale alone.
        const SyncRecord r = Walk(SyncOutcome::Stepped, "time.example", 29.61);
        QString got = SyncFeedback::TrayTip(r, QString(), locale);
        got.replace(QChar(0x202f), u' '); // CLDR puts a narrow space before AM
        QCOMPARE(got, QStringLiteral("Bellwarden\n") + line);
    }

    // Each refusal in plain words: what happened and what the user can do,
    // never the name of a capability, a bus service, a polkit action or a path.
    void refusedNotice_data()
    {
        QTest::addColumn<SyncRecord>("record");
        QTest::addColumn<QString>("says");
        // The detail names a bus service on purpose. The test body searches the notice for "org."
        // and similar internals, so the row fails if the detail is passed through to the user.
        QTest::newRow("service missing")
            << Refused(ClockResult::NotPermitted,
                       "org.bellwarden.Privileged1 was not provided by any .service files")
            << "Bellwarden cannot set this computer's clock: its clock service is not installed. Help "
               "explains how.";
        QTest::newRow("service not available")
            << Refused(ClockResult::Unavailable, "org.freedesktop.PolicyKit1 timed out")
            << "the clock service is not available";
        // Installed and allowed, and the kernel said no: the reason, and no
        // word of installing.
        QTest::newRow("the machine forbids it")
            << Refused(ClockResult::Forbidden, "clock_settime: Operation not permitted")
            << "the clock may not be set on this machine (clock_settime: Operation not permitted)";
        QTest::newRow("not authorised")
            << Refused(ClockResult::NotAuthorized) << "this user may not change";
        QTest::newRow("step too large")
            << Refused(ClockResult::StepTooLarge) << "it would have moved back 2 h, a larger step";
        // The user has not asked for this attempt, so the notice may point to "Update Now". The
        // loop below repeats the refusal with interactive set, where that advice must disappear.
        QTest::newRow("allowance spent") << Refused(ClockResult::BudgetSpent) << "Choose \"Update Now\"";
        // Refused although the user asked with consent: "Update Now" again
        // would not help; the prompt could not be shown or was not answered.
        for (const ClockResult why : {ClockResult::StepTooLarge, ClockResult::BudgetSpent}) {
            SyncRecord asked = Refused(why);
            asked.interactive = true;
            // The number of the reason goes into the name because both passes of the loop would
            // otherwise add a row with the same one.
            QTest::addRow("asked with consent, refused (%d)", int(why))
                << asked << "no password prompt could be shown";
        }
        QTest::newRow("busy") << Refused(ClockResult::Busy) << "busy with earlier requests";
        QTest::newRow("rate limited") << Refused(ClockResult::RateLimited) << "too many times";
        // The date is taken from the build's own constant, so the expected text follows each
        // release without an edit here.
        QTest::newRow("before the release date")
            << Refused(ClockResult::Implausible)
            << QStringLiteral("lies before %1, the release date").arg(QLatin1String(BW_RELEASE_DATE));
        SyncRecord late = Refused(ClockResult::Implausible);
        late.instant = QDateTime(QDate(2100, 1, 2), QTime(0, 0), Qt::UTC);
        QTest::newRow("2100") << late << "it lies in 2100 or later";
    }
    void refusedNotice()
    {
        QFETCH(SyncRecord, record);
        QFETCH(QString, says);
        const NoticeText notice = SyncFeedback::RefusedNotice(record);
        QCOMPARE(notice.title, QStringLiteral("Bellwarden"));
        QVERIFY2(notice.body.contains(says), qPrintable(notice.body));
        // Checked for each row, including those whose detail is meant to be shown: the text from
        // clock_settime may appear because it contains none of these words.
        for (const char *internal : {"CAP_SYS_TIME", "org.", "polkit", "/usr", "sudo", "D-Bus"})
            QVERIFY2(!notice.body.contains(QLatin1String(internal)), qPrintable(notice.body));
        // English says "ahead of" but plain "behind", so a sentence built from one pattern for
        // both directions would go wrong here. The -7200 s step puts the server behind, the case
        // that would show it.
        QVERIFY(!notice.body.contains(QStringLiteral("behind of")));
        if (record.interactive) // never sent back to the button just pressed
            QVERIFY2(!notice.body.contains(QStringLiteral("Update Now")), qPrintable(notice.body));
        if (record.refusal == ClockResult::Forbidden) // nothing to install: it is there
            QVERIFY2(!notice.body.contains(QLatin1String("install")), qPrintable(notice.body));
    }

    // A declined step is offered for "Update Now" only up to 30 days either
    // way; beyond that every text says the server's time looks wrong.
    void tooLargeInvitesOnlyUpTo30Days_data()
    {
        QTest::addColumn<double>("forwardSeconds");
        QTest::addColumn<bool>("invites");
        QTest::newRow("2 h ahead") << 7200.0 << true;
        // The limit itself is included: 30 × 86400 = 2592000 s still invites, and one second more
        // does not.
        QTest::newRow("30 d ahead") << 30 * 86400.0 << true;
        QTest::newRow("30 d behind") << -30 * 86400.0 << true;
        QTest::newRow("30 d and 1 s ahead") << 30 * 86400.0 + 1 << false;
        QTest::newRow("31 d behind") << -31 * 86400.0 << false;
        // About 2.3 thousand million seconds, more than a signed 32-bit count can hold, so a
        // narrowed value would show up here.
        QTest::newRow("73 years ahead") << 26663 * 86400.0 << false;
    }
    void tooLargeInvitesOnlyUpTo30Days()
    {
        QFETCH(double, forwardSeconds);
        QFETCH(bool, invites);
        const SyncRecord r = Walk(SyncOutcome::TooLarge, QStringLiteral("time.example"), forwardSeconds);
        // The step can be dereferenced because each row gives Walk() a forwardSeconds, which sets
        // it.
        const QString notice = SyncFeedback::TooLargeNotice(r.server, *r.step).body;
        const QString tip = SyncFeedback::TrayTip(r, {});
        const QString line = HistoryLine(r);
        for (const QString &text : {notice, tip, line}) {
            QCOMPARE(text.contains(QLatin1String("Update Now")), invites);
            // Together with the line above, this demands exactly one of the two phrases in each
            // text, so the notice, the tip and the history cannot disagree about the same step.
            QVERIFY2(text.contains(QLatin1String("looks wrong")) != invites, qPrintable(text));
        }
    }

    void otherNotices()
    {
        // The notice needs both conditions, true and a count of zero; these two calls each fail
        // one of them.
        QCOMPARE(SyncFeedback::NoServersNotice(false, 0), std::nullopt);
        QCOMPARE(SyncFeedback::NoServersNotice(true, 1), std::nullopt);
        const auto empty = SyncFeedback::NoServersNotice(true, 0);
        // On failure this returns from the test, so the dereference below is not reached with an
        // empty optional.
        QVERIFY(empty);
        QVERIFY(empty->body.contains(QStringLiteral("server list is empty")));

        // An entry with no name still has to be visible in the list, so it is shown as "(empty
        // entry)". The last bracket in the expected text closes the one around the whole list.
        const NoticeText two = SyncFeedback::NoAnswerNotice(
            {{"a.example", EntryFate::Mute}, {"", EntryFate::NotFound}});
        QVERIFY2(two.body.contains(QStringLiteral(
                     "tried a.example (accepted, then said nothing), (empty entry) (name not found))")),
                 qPrintable(two.body));
        // A list too long for a notice names the first few and counts the rest.
        QList<TriedEntry> many;
        for (int i = 0; i < 300; ++i)
            many << TriedEntry{QStringLiteral("s%1.example").arg(i), EntryFate::Silent};
        const NoticeText long_ = SyncFeedback::NoAnswerNotice(many);
        // Entries run from s0 to s299. The first five, s0 to s4, are named, which leaves 300 - 5 =
        // 295 to be counted; the check for s5 below confirms where the list is cut.
        QVERIFY2(long_.body.contains(QStringLiteral("s4.example (silent) and 295 more")),
                 qPrintable(long_.body));
        QVERIFY(!long_.body.contains(QStringLiteral("s5.example")));

        // The sum is 11520 s, or 11520000000 µs. That does not fit a 32-bit int, so the LL on the
        // factor is needed to make the multiplication 64-bit.
        const NoticeText large = SyncFeedback::TooLargeNotice("time.example",
                                                              ClockStep::Forward((3 * 3600 + 12 * 60) *
                                                                                 1000000LL));
        QVERIFY2(large.body.startsWith(QStringLiteral(
                     "time.example is 3 h 12 min ahead of this computer's clock: the clock would have "
                     "moved forward 3 h 12 min.")),
                 qPrintable(large.body));
        QVERIFY(large.body.contains(QStringLiteral("Update Now")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed: the texts are compared as
// strings and nothing is drawn.
QTEST_GUILESS_MAIN(TestSyncFeedback)
#include "tst_sync_feedback.moc"

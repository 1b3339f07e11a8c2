// The walk as a state machine, with a resolver, connection and timers driven
// by hand: the order of the entries, one bound per entry, every address of a
// name, a tick or "Update Now" dropping a walk under way, and answers that
// come after their walk was dropped.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "core/DateValue.h"
#include "core/Options.h"
#include "core/SyncFeedback.h"
#include "net/SyncClient.h"

#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};
const QHostAddress kA(QStringLiteral("192.0.2.1"));
const QHostAddress kB(QStringLiteral("192.0.2.2"));
const QHostAddress kV6(QStringLiteral("2001:db8::1"));

// The local clock starts at the current minute; servers are a minute ahead.
QDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
}

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

struct StatusRecorder final : SyncStatusView {
    QStringList servers;
    void ShowSyncStatus(const QString &, const QString &, const QString &server) override { servers << server; }
};

struct NoticeRecorder final : SyncNotice {
    int told = 0;
    QStringList texts; // "title: message"
    void ClockNotSet(const QString &title, const QString &message) override
    {
        ++told;
        texts << title + QStringLiteral(": ") + message;
    }
};

struct NotifierRecorder final : Notifier {
    QStringList bodies;
    void Notify(const QString &, const QString &body) override { bodies << body; }
};

struct HistoryRecorder final : SyncHistory {
    QList<SyncRecord> records;
    bool Append(const SyncRecord &record) override
    {
        records << record;
        return true;
    }
    QStringList Outcomes() const
    {
        QStringList out;
        for (const SyncRecord &r : records)
            out << HistoryLine(r).section(u'\t', 3).section(u':', 0, 0).section(u';', 0, 0);
        return out;
    }
};

struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, kIdentity};
    FakeClock clock{Now()};
    FakeWalk walk;
    StatusRecorder view;
    NoticeRecorder notice;
    NotifierRecorder notifier;
    HistoryRecorder history;
    std::unique_ptr<SyncClient> client;
    QList<bool> ended;

    explicit Rig(const QStringList &servers)
    {
        store.Seed(kIdentity.ExeName, QLatin1String(Keys::NumberOfServers), QString::number(servers.size()));
        for (int i = 0; i < servers.size(); ++i)
            store.Seed(kIdentity.ExeName, Keys::Server(i), servers[i]);
        options.LoadSettings();
        client = std::make_unique<SyncClient>(options, clock, walk.Parts());
        client->SetStatusView(&view);
        client->SetNotice(&notice);
        client->SetNotifier(&notifier);
        client->SetHistory(&history);
        QObject::connect(client.get(), &SyncClient::WalkEnded, [this](bool ok) { ended << ok; });
    }
    QDateTime Ahead() const { return Now().addSecs(60); }
    // The current entry answers with one address and accepts.
    void Reach(const QHostAddress &address = kA)
    {
        walk.resolver->AnswerLast({address});
        walk.connection->Accept();
    }
    void Answer() { walk.connection->Say(ReplyFor(Ahead())); }
    // One whole walk to the first entry, answered with `reply`.
    void WalkTo(const QDateTime &reply, bool interactive)
    {
        if (interactive)
            client->Connect();
        else
            client->SocketClient_Timer();
        Reach();
        walk.connection->Say(ReplyFor(reply));
    }
    // One walk in which no entry answers.
    void FailedWalk()
    {
        client->SocketClient_Timer();
        while (client->Walking()) {
            walk.resolver->AnswerLast({});
        }
    }
    QString Recorded() const { return store.Value(kIdentity.ExeName, QLatin1String(Keys::LastServer)); }
    bool AnythingRecorded() const
    {
        return store.Has(kIdentity.ExeName, QLatin1String(Keys::LastServer)) ||
               store.Has(kIdentity.ExeName, QLatin1String(Keys::LastDelta));
    }
};

} // namespace

class TestSyncWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Entry i+1 is looked up only once entry i has failed, and the first
    // entry that accepts is read; later entries are never asked.
    void entriesInOrderFirstAcceptingIsRead()
    {
        Rig rig({"unknown.test", "refuses.test", "good.test", "never.test"});
        rig.client->Connect();
        QCOMPARE(rig.walk.resolver->Names(), QStringList{"unknown.test"});
        QVERIFY(rig.walk.connection->attempts.isEmpty());

        rig.walk.resolver->AnswerLast({}); // no such name
        QCOMPARE(rig.walk.resolver->Names(), QStringList({"unknown.test", "refuses.test"}));
        rig.walk.resolver->AnswerLast({kA});
        QCOMPARE(rig.walk.connection->attempts, QList<QHostAddress>{kA});
        QCOMPARE(rig.walk.connection->lastPort, quint16(13));
        rig.walk.connection->Refuse();
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("good.test"));
        QCOMPARE(rig.client->CurrentEntry(), 2);

        rig.Reach(kB);
        QVERIFY(rig.client->WaitingForReply());
        QVERIFY(!rig.walk.attempt->active); // the entry's bound ends with the connect
        QVERIFY(rig.walk.reply->active);
        rig.Answer();

        QCOMPARE(rig.clock.steps.size(), 1);
        // The middle of the server's second (no time passed on the way).
        QCOMPARE(rig.clock.steps.first().Local(), rig.Ahead().addMSecs(500));
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
        QCOMPARE(rig.options.Settings.LastDelta, -60.5 / 86400.0);
        QCOMPARE(rig.view.servers, QStringList{"good.test"});
        QCOMPARE(rig.walk.resolver->Names().size(), 3);
        QVERIFY(!rig.client->Walking());
        QVERIFY(!rig.walk.connection->connected); // closed after the one line
        QCOMPARE(rig.ended, QList<bool>{true});
    }

    // One bound per entry, the lookup included: whatever the entry is
    // waiting for when it runs out, the walk moves on, and what the given-up
    // entry answers later changes nothing.
    void boundRunsOutMovesOn_data()
    {
        QTest::addColumn<QString>("stuck");
        QTest::newRow("lookup never answers") << "lookup";
        QTest::newRow("connect never completes") << "connect";
        QTest::newRow("first address refused, second hangs") << "second address";
    }
    void boundRunsOutMovesOn()
    {
        QFETCH(QString, stuck);
        Rig rig({"silent.test", "good.test"});
        rig.client->Connect();
        QCOMPARE(rig.walk.attempt->interval, 5000);
        if (stuck != QLatin1String("lookup"))
            rig.walk.resolver->AnswerLast({kA, kB});
        if (stuck == QLatin1String("second address"))
            rig.walk.connection->Refuse();
        QCOMPARE(rig.walk.attempt->starts, 1); // not restarted for the second address
        QVERIFY(rig.walk.attempt->Fire());

        QCOMPARE(rig.walk.resolver->Names(), QStringList({"silent.test", "good.test"}));
        QCOMPARE(rig.client->CurrentEntry(), 1);
        QCOMPARE(rig.walk.attempt->starts, 2);
        // The given-up entry's lookup answers late: no connect for it.
        const int attempts = int(rig.walk.connection->attempts.size());
        rig.walk.resolver->Answer(0, {kA});
        QCOMPARE(rig.walk.connection->attempts.size(), attempts);

        rig.Reach(kB);
        rig.Answer();
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
    }

    // A name with several addresses: each is tried in the resolver's order
    // until one accepts; the record names the entry as listed.
    void everyAddressInResolverOrder()
    {
        Rig rig({"multi.test"});
        rig.client->Connect();
        rig.walk.resolver->AnswerLast({kV6, kA, kB});
        rig.walk.connection->Refuse();
        rig.walk.connection->Refuse();
        rig.walk.connection->Accept();
        QCOMPARE(rig.walk.connection->attempts, QList<QHostAddress>({kV6, kA, kB}));
        rig.Answer();
        QCOMPARE(rig.Recorded(), QStringLiteral("multi.test"));

        // All refused: the walk ends with nothing recorded and nothing stepped.
        Rig none({"multi.test"});
        none.client->Connect();
        none.walk.resolver->AnswerLast({kV6, kA});
        none.walk.connection->Refuse();
        none.walk.connection->Refuse();
        QVERIFY(!none.client->Walking());
        QCOMPARE(none.ended, QList<bool>{false});
        QVERIFY(none.clock.steps.isEmpty());
        QVERIFY(!none.walk.attempt->active);
    }

    // A tick or "Update Now" while a walk is under way drops it and its
    // contact, wherever it stands, and starts again from entry 0.
    void newWalkRestartsFromEntryZero_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("userAsked");
        for (const char *at : {"looking up entry 1", "connecting to entry 1", "reading entry 1"}) {
            QTest::addRow("tick while %s", at) << at << false;
            QTest::addRow("Update Now while %s", at) << at << true;
        }
    }
    void newWalkRestartsFromEntryZero()
    {
        QFETCH(QString, at);
        QFETCH(bool, userAsked);
        Rig rig({"first.test", "second.test"});
        rig.client->SocketClient_Timer();
        rig.walk.resolver->AnswerLast({}); // entry 0 fails
        if (at != QLatin1String("looking up entry 1"))
            rig.walk.resolver->AnswerLast({kA});
        if (at == QLatin1String("reading entry 1")) {
            rig.walk.connection->Accept();
            rig.walk.connection->Say("Tue Dec 15 "); // half a line
        }
        const int aborts = rig.walk.connection->aborts;

        if (userAsked)
            rig.client->Connect();
        else
            rig.client->SocketClient_Timer();
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("first.test"));
        QCOMPARE(rig.client->CurrentEntry(), 0);
        if (at != QLatin1String("looking up entry 1"))
            QCOMPARE(rig.walk.connection->aborts, aborts + 1); // the old contact is gone
        QVERIFY(!rig.walk.reply->active);
        QVERIFY(rig.ended.isEmpty()); // dropped, not ended

        // The dropped entry's connection speaks up late: nothing is read.
        rig.walk.connection->Say(ReplyFor(rig.Ahead()));
        QVERIFY(rig.clock.steps.isEmpty());

        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().interactive, userAsked);
        QCOMPARE(rig.Recorded(), QStringLiteral("first.test"));
    }

    // A step whose answer comes after its walk was dropped records nothing
    // and tells nothing; the new walk's own answer counts.
    void lateStepAnswerAfterRestartIsIgnored_data()
    {
        QTest::addColumn<ClockResult>("late");
        QTest::newRow("late success") << ClockResult::Ok;
        QTest::newRow("late refusal") << ClockResult::NotPermitted;
    }
    void lateStepAnswerAfterRestartIsIgnored()
    {
        QFETCH(ClockResult, late);
        Rig rig({"slow.test", "other.test"});
        rig.clock.deferred = true;
        rig.clock.refuse.result = late;
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.clock.PendingAnswers(), 1);
        QVERIFY(rig.client->Walking()); // the step is still being asked for

        rig.client->SocketClient_Timer(); // the next tick drops that walk
        rig.clock.refuse = ClockOutcome{};
        QVERIFY(rig.clock.Answer());
        QVERIFY(!rig.AnythingRecorded());
        QVERIFY(rig.view.servers.isEmpty());
        QCOMPARE(rig.notice.told, 0);
        QVERIFY(rig.client->Walking());

        rig.walk.resolver->AnswerLast({}); // slow.test is gone now
        rig.Reach();
        // Ahead of the clock even where the late step was taken.
        rig.walk.connection->Say(ReplyFor(Now().addSecs(120)));
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.Recorded(), QStringLiteral("other.test"));
        QCOMPARE(rig.view.servers, QStringList{"other.test"});
        QCOMPARE(rig.ended, QList<bool>{true});
    }

    // The step is one instant, asked for interactively only by "Update Now";
    // a refusal records nothing and is told once.
    void stepAndItsOutcome()
    {
        Rig rig({"good.test"});
        rig.clock.refuse.result = ClockResult::NotPermitted;
        rig.clock.refuse.error = EPERM;
        for (int i = 0; i < 2; ++i) {
            rig.client->Connect();
            rig.Reach();
            rig.Answer();
        }
        QCOMPARE(rig.clock.steps.size(), 2);
        QVERIFY(rig.clock.steps.first().interactive);
        QCOMPARE(rig.clock.steps.first().usecUtc, rig.Ahead().toMSecsSinceEpoch() * 1000 + 500000);
        QCOMPARE(rig.notice.told, 1);
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.ended, QList<bool>({false, false}));
    }

    // A server that accepts and never answers is left when the reply's bound
    // runs out, and one that closes without a word at once.
    void replyNeverComes_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("silent until the bound") << false;
        QTest::newRow("closes without a word") << true;
    }
    void replyNeverComes()
    {
        QFETCH(bool, closes);
        Rig rig({"mute.test", "good.test"});
        rig.client->Connect();
        rig.Reach();
        if (closes)
            rig.walk.connection->Close();
        else
            QVERIFY(rig.walk.reply->Fire());
        // An accepting server ends the walk: the next entry is not asked.
        QVERIFY(!rig.client->Walking());
        QCOMPARE(rig.walk.resolver->Names(), QStringList{"mute.test"});
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.ended, QList<bool>{false});
    }

    // The clock reads within the server's second when the reply comes: it is
    // left alone, and the walk is recorded with LastDelta 0.
    void rightClockIsNotStepped()
    {
        Rig rig({"good.test"});
        rig.clock.Set(Now().addMSecs(700));
        rig.WalkTo(Now(), false);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
        QCOMPARE(rig.options.Settings.LastDelta, 0.0);
        QCOMPARE(rig.ended, QList<bool>{true});
        QCOMPARE(rig.history.Outcomes(), QStringList{"right"});
    }

    // A wrong clock is set once, to the middle of the server's second plus
    // half the round trip, read against the clock at the moment of the step.
    void wrongClockSteppedToMiddlePlusHalfRoundTrip()
    {
        Rig rig({"good.test"});
        rig.client->SocketClient_Timer();
        rig.Reach();              // connected at Now()
        rig.clock.Advance(2);     // the reply takes 2 s to come
        rig.Answer();             // the server's second: Now() + 60 s
        QCOMPARE(rig.clock.steps.size(), 1);
        // Now() + 60 s + 0.5 s + 1 s, the clock having read Now() + 2 s at arrival.
        QCOMPARE(rig.clock.steps.first().usecUtc, Now().toMSecsSinceEpoch() * 1000 + 61500000);
        QCOMPARE(rig.options.Settings.LastDelta, -59.5 / 86400.0);
        QCOMPARE(rig.history.records.size(), 1);
        QCOMPARE(rig.history.records.first().deltaSeconds.value_or(0), -59.5);
    }

    // A step of hours on a walk nobody asked for is not taken and is told
    // once; "Update Now" takes it, asking with interaction.
    void largeStepOnlyWhenAskedFor()
    {
        Rig rig({"far.test"});
        const QDateTime later = Now().addSecs(3 * 3600 + 12 * 60);
        rig.WalkTo(later, false);
        rig.WalkTo(later, false);
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY2(rig.notifier.bodies.first().contains(QStringLiteral("far.test is 3 h 12 min ahead")),
                 qPrintable(rig.notifier.bodies.first()));
        QCOMPARE(rig.history.Outcomes(), QStringList({"not taken", "not taken"}));

        rig.WalkTo(later, true);
        QCOMPARE(rig.clock.steps.size(), 1);
        QVERIFY(rig.clock.steps.first().interactive);
        QCOMPARE(rig.Recorded(), QStringLiteral("far.test"));
        QCOMPARE(rig.notice.told, 0);
    }

    // A time before the release date is never taken, asked for or not.
    void implausibleTimeIsRefused()
    {
        Rig rig({"old.test"});
        rig.WalkTo(QDateTime(QDate(1999, 7, 5), QTime(18, 49, 24)), true);
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.notice.told, 1);
        QVERIFY(rig.notice.texts.first().contains(QStringLiteral("was refused")));
    }

    // Each refusal says what happened, once per run for each kind, and
    // records nothing.
    void refusalsSayWhatHappened_data()
    {
        QTest::addColumn<ClockResult>("result");
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QString>("neverSays");
        QTest::newRow("not authorised")
            << ClockResult::NotAuthorized
            << QStringList{"org.bellwarden.set-time\"", "org.bellwarden.set-time-large", "Nothing was recorded"}
            << "not installed";
        QTest::newRow("step too large")
            << ClockResult::StepTooLarge
            << QStringList{"good.test is 1 min 1 s ahead", "\"Update Now\"", "administrator's password"}
            << "not installed";
        QTest::newRow("implausible") << ClockResult::Implausible
                                     << QStringList{"good.test was refused"} << "not installed";
        QTest::newRow("rate limited") << ClockResult::RateLimited
                                      << QStringList{"too many times in the last minute"}
                                      << "not installed";
        QTest::newRow("no right and no service")
            << ClockResult::NotPermitted
            << QStringList{"no right to change the system time", "not installed or cannot be reached"}
            << "polkit";
    }
    void refusalsSayWhatHappened()
    {
        QFETCH(ClockResult, result);
        QFETCH(QStringList, says);
        QFETCH(QString, neverSays);
        Rig rig({"good.test"});
        rig.clock.refuse.result = result;
        rig.WalkTo(rig.Ahead(), false);
        rig.WalkTo(rig.Ahead(), true);
        QCOMPARE(rig.clock.steps.size(), 2);
        QCOMPARE(rig.notice.told, 1);
        const QString text = rig.notice.texts.first();
        QVERIFY(text.startsWith(QStringLiteral("bellwarden Error: ")));
        for (const QString &part : says)
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" in: ") + text));
        QVERIFY2(!text.contains(neverSays), qPrintable(text));
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.history.Outcomes(), QStringList({"the clock could not be set", "the clock could not be set"}));
    }

    // "No server answered" is told once per run of failed walks, naming the
    // servers tried; a walk in which a server answered lets the next through.
    void noAnswerToldOncePerRun()
    {
        Rig rig({"a.test", "b.test"});
        rig.FailedWalk();
        rig.FailedWalk();
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY(rig.notifier.bodies.first().contains(QStringLiteral("tried a.test, b.test")));
        rig.WalkTo(rig.Ahead(), false);
        rig.FailedWalk();
        QCOMPARE(rig.notifier.bodies.size(), 2);
        QCOMPARE(rig.history.records.size(), 4);
        QCOMPARE(rig.history.records.first().tried, QStringList({"a.test", "b.test"}));
        QCOMPARE(rig.history.Outcomes(),
                 QStringList({"no server answered", "no server answered", "set", "no server answered"}));
    }

    // The tray tip's second line follows the last walk.
    void tipFollowsTheLastWalk()
    {
        Rig rig({"good.test"});
        QCOMPARE(SyncFeedback::TrayTip(rig.client->LastRecord()), QStringLiteral("Bellwarden"));
        int reported = 0;
        QObject::connect(rig.client.get(), &SyncClient::Reported, [&reported] { ++reported; });
        rig.WalkTo(rig.Ahead(), false);
        const QString at = rig.clock.LocalNow().toString(QStringLiteral("HH:mm"));
        QCOMPARE(SyncFeedback::TrayTip(rig.client->LastRecord(), QLocale::c()),
                 QStringLiteral("Bellwarden\nSynchronised %1 from good.test, -60.5 s").arg(at));
        rig.FailedWalk();
        QCOMPARE(SyncFeedback::TrayTip(rig.client->LastRecord(), QLocale::c()),
                 QStringLiteral("Bellwarden\nNo server answered at %1").arg(at));
        QCOMPARE(reported, 2);
    }

    // With the client on and no server listed, start-up says so once.
    void emptyListToldAtStart()
    {
        Rig rig({});
        rig.client->Start();
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY(rig.notifier.bodies.first().contains(QStringLiteral("server list is empty")));
        QTRY_VERIFY(!rig.client->Walking());
        QVERIFY(rig.history.records.isEmpty()); // nobody was asked
    }

    // Start-up only queues the first walk: it begins once the event loop runs.
    void firstWalkWaitsForTheEventLoop()
    {
        Rig rig({"good.test"});
        rig.client->Start();
        QVERIFY(rig.walk.resolver->requests.isEmpty());
        QVERIFY(rig.client->TimerActive());
        QTRY_COMPARE(rig.walk.resolver->Names(), QStringList{"good.test"});
        rig.Reach();
        rig.Answer();
        QVERIFY(!rig.clock.steps.first().interactive);

        // "Update Now" before the queued walk ran stands in for it.
        Rig early({"good.test"});
        early.client->Start();
        early.client->Connect();
        QCoreApplication::processEvents();
        QCOMPARE(early.walk.resolver->requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSyncWalk)
#include "tst_sync_walk.moc"

// The walk as a state machine, with a resolver, connection, timers and
// steady clock driven by hand: the order of the entries, one bound per
// entry, every address of a name, entries that accept and give no readable
// reply, ticks and "Update Now" that come during a walk or its step, and
// what each walk's one record holds.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "core/DateValue.h"
#include "core/Options.h"
#include "core/SyncReporter.h"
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

// The local clock starts at a whole minute; servers are a minute ahead.
QDateTime Now()
{
    return AfterFloor();
}

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

// NIST's line for instant `t`, with its health digit.
QByteArray NistLine(const QDateTime &t, int health)
{
    const QDateTime utc = t.toUTC();
    return QStringLiteral("\n%1 %2 00 0 %3  50.0 UTC(NIST) *\n")
        .arg(utc.date().toJulianDay() - 2400001)
        .arg(utc.toString(QStringLiteral("yy-MM-dd HH:mm:ss")))
        .arg(health)
        .toLatin1();
}

struct StatusRecorder final : SyncStatusView {
    QStringList servers;
    void ShowSyncStatus(const QString &, const QString &, const QString &server) override
    {
        servers << server;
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

// One client as the program wires it: its records go to a reporter.
struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, kIdentity};
    FakeClock clock{Now()};
    FakeWalk walk;
    StatusRecorder view;
    NotifierRecorder notifier;
    HistoryRecorder history;
    SyncReporter reporter{options};
    std::unique_ptr<SyncClient> client;
    QList<SyncRecord> records;

    explicit Rig(const QStringList &servers, bool manualQueue = false)
    {
        if (manualQueue)
            walk.queue = new ManualTimer;
        store.Seed(kIdentity.ExeName, QLatin1String(Keys::NumberOfServers),
                   QString::number(servers.size()));
        for (int i = 0; i < servers.size(); ++i)
            store.Seed(kIdentity.ExeName, Keys::Server(i), servers[i]);
        options.LoadSettings();
        client = std::make_unique<SyncClient>(options.Settings, clock, walk.Parts());
        reporter.SetStatusView(&view);
        reporter.SetNotifier(&notifier);
        reporter.SetHistory(&history);
        QObject::connect(client.get(), &SyncClient::WalkEnded, [this](const SyncRecord &r) {
            records << r;
            reporter.Report(r);
        });
    }
    QDateTime Ahead() const { return Now().addSecs(60); }
    // The current entry answers with one address and accepts.
    void Reach(const QHostAddress &address = kA)
    {
        walk.resolver->AnswerLast({address});
        walk.connection->Accept();
    }
    void Answer() { walk.connection->Say(ReplyFor(Ahead())); }
    // One whole walk to the first entry, answered with `reply`; later than
    // the last, so no server is held back.
    void WalkTo(const QDateTime &reply, bool interactive)
    {
        walk.steadyMs += 60000;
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
        walk.steadyMs += 60000;
        client->SocketClient_Timer();
        while (client->Walking())
            walk.resolver->AnswerLast({});
    }
    QString Recorded() const { return store.Value(kIdentity.ExeName, QLatin1String(Keys::LastServer)); }
    bool AnythingRecorded() const
    {
        return store.Has(kIdentity.ExeName, QLatin1String(Keys::LastServer)) ||
            store.Has(kIdentity.ExeName, QLatin1String(Keys::LastDelta));
    }
};

} // namespace

Q_DECLARE_METATYPE(bw::SyncOutcome)

class TestSyncWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // A NIST server that says its own time is wrong (more than 5 s off, or
    // failed) counts as no answer: the walk asks the next entry, and the
    // history and the no-answer notice say why it was passed over.
    void unhealthyServerPassedOver_data()
    {
        QTest::addColumn<int>("health");
        QTest::newRow("more than 5 s off") << 2;
        QTest::newRow("failed, error unknown") << 3;
    }
    void unhealthyServerPassedOver()
    {
        QFETCH(int, health);
        const QString why = QStringLiteral("sick.test (unhealthy: the server says its time is wrong)");
        Rig rig({"sick.test", "good.test"});
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.walk.connection->Say(NistLine(rig.Ahead(), health));
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(rig.records.isEmpty()); // the walk goes on
        QCOMPARE(rig.walk.resolver->Names(), QStringList({"sick.test", "good.test"}));
        rig.Reach(kB);
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.first().tried,
                 (QList<TriedEntry>{{"sick.test", EntryFate::Unhealthy},
                                    {"good.test", EntryFate::Answered}}));
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
        QVERIFY(HistoryLine(rig.history.records.last()).contains(why));

        // The only entry that replies is the unhealthy one: no server answered.
        rig.walk.steadyMs += 60000;
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.walk.connection->Say(NistLine(rig.Ahead(), health));
        rig.walk.resolver->AnswerLast({});
        QCOMPARE(rig.records.last().outcome, SyncOutcome::NoAnswer);
        QVERIFY(rig.clock.steps.size() == 1);
        QVERIFY(HistoryLine(rig.history.records.last()).contains(why));
        QVERIFY2(!rig.notifier.bodies.isEmpty() && rig.notifier.bodies.last().contains(why),
                 qPrintable(rig.notifier.bodies.join(u'|')));
    }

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
        QCOMPARE(rig.records.size(), 1);
        const SyncRecord &r = rig.records.first();
        QCOMPARE(r.outcome, SyncOutcome::Stepped);
        QCOMPARE(r.server, QStringLiteral("good.test"));
        QCOMPARE(r.tried,
                 (QList<TriedEntry>{{"unknown.test", EntryFate::NotFound},
                                    {"refuses.test", EntryFate::Refused},
                                    {"good.test", EntryFate::Answered}}));
        QCOMPARE(r.step->Usec(), 60500000); // forward: positive
        QCOMPARE(r.instant, rig.Ahead().addMSecs(500));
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
        QCOMPARE(none.records.size(), 1);
        QCOMPARE(none.records.first().outcome, SyncOutcome::NoAnswer);
        QCOMPARE(none.records.first().tried, (QList<TriedEntry>{{"multi.test", EntryFate::Refused}}));
        QVERIFY(none.clock.steps.isEmpty());
        QVERIFY(!none.walk.attempt->active);
    }

    // A contact that accepts and gives no readable reply is a failed entry:
    // the same walk asks the next one, and the record says what each did.
    void acceptedWithoutReadableReplyGoesOn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<EntryFate>("fate");
        QTest::newRow("silent until the bound") << "silent" << EntryFate::Mute;
        QTest::newRow("closes without a word") << "close" << EntryFate::Closed;
        QTest::newRow("text without a time") << "text" << EntryFate::Unreadable;
        QTest::newRow("NUL bytes, then closes") << "nul" << EntryFate::Unreadable;
        QTest::newRow("a line longer than a reply") << "long" << EntryFate::Unreadable;
    }
    void acceptedWithoutReadableReplyGoesOn()
    {
        QFETCH(QString, how);
        QFETCH(EntryFate, fate);
        Rig rig({"mute.test", "good.test"});
        rig.client->SocketClient_Timer();
        rig.Reach();
        if (how == QLatin1String("silent"))
            QVERIFY(rig.walk.reply->Fire());
        else if (how == QLatin1String("close"))
            rig.walk.connection->Close();
        else if (how == QLatin1String("text"))
            rig.walk.connection->Say("Hello, this is no time at all\r\n");
        else if (how == QLatin1String("nul")) {
            rig.walk.connection->Say(QByteArray(12, '\0'));
            rig.walk.connection->Close();
        } else
            rig.walk.connection->Say(QByteArray(10240, 'x'));
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.walk.resolver->Names(), QStringList({"mute.test", "good.test"}));
        QVERIFY(rig.records.isEmpty()); // the walk goes on

        rig.Reach(kB);
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.first().tried,
                 (QList<TriedEntry>{{"mute.test", fate}, {"good.test", EntryFate::Answered}}));
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
        // An unreadable reply reaches the user, once per run.
        const int told = fate == EntryFate::Unreadable ? 1 : 0;
        QCOMPARE(rig.notifier.bodies.size(), told);
        rig.walk.steadyMs += 60000;
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.walk.connection->Say("Hello, this is no time at all\r\n");
        QCOMPARE(rig.notifier.bodies.size(), told);
    }

    // A tick never cuts a walk short while it tries entries or awaits its
    // step; only a contact that accepted and is still silent is dropped,
    // and walked again from entry 0 once that server's few seconds are up.
    void tickDuringAWalk_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("looking up entry 1") << "lookup";
        QTest::newRow("connecting to entry 1") << "connect";
        QTest::newRow("waiting for entry 1's step") << "step";
        QTest::newRow("entry 1 accepted, still silent") << "reading";
    }
    void tickDuringAWalk()
    {
        QFETCH(QString, at);
        Rig rig({"first.test", "second.test"});
        rig.clock.deferred = true;
        rig.client->SocketClient_Timer();
        rig.walk.resolver->AnswerLast({}); // entry 0 fails
        if (at != QLatin1String("lookup"))
            rig.walk.resolver->AnswerLast({kA});
        if (at == QLatin1String("step") || at == QLatin1String("reading"))
            rig.walk.connection->Accept();
        if (at == QLatin1String("step"))
            rig.Answer();
        const int lookups = int(rig.walk.resolver->requests.size());

        rig.walk.steadyMs += 1000;
        rig.client->SocketClient_Timer();
        if (at != QLatin1String("reading")) {
            QCOMPARE(rig.walk.resolver->requests.size(), lookups);
            QCOMPARE(rig.client->CurrentEntry(), 1);
            if (at == QLatin1String("lookup"))
                rig.walk.resolver->AnswerLast({kA});
            if (at != QLatin1String("step")) {
                rig.walk.connection->Accept();
                rig.Answer();
            }
            QVERIFY(rig.clock.Answer());
            QCOMPARE(rig.Recorded(), QStringLiteral("second.test"));
            QCOMPARE(rig.records.size(), 1);
            return;
        }
        // The silent contact is gone and the new walk starts at entry 0 at once.
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("first.test"));
        QCOMPARE(rig.client->CurrentEntry(), 0);
        QVERIFY(!rig.walk.reply->active);
        rig.walk.connection->Say(ReplyFor(rig.Ahead())); // the dropped contact, late
        QVERIFY(rig.clock.steps.isEmpty());
        rig.walk.resolver->AnswerLast({});
        // second.test was connected to 1 s ago: it waits 3 s more.
        QCOMPARE(rig.client->CurrentEntry(), 1);
        QVERIFY(rig.walk.polite->active);
        QCOMPARE(rig.walk.polite->interval, SyncClient::PoliteMs - 1000);
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("first.test"));
        rig.client->SocketClient_Timer(); // a tick while it waits changes nothing
        QCOMPARE(rig.client->CurrentEntry(), 1);
        QVERIFY(rig.walk.polite->Fire());
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("second.test"));
        rig.Reach();
        rig.Answer();
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.Recorded(), QStringLiteral("second.test"));
        QCOMPARE(rig.records.size(), 1);
    }

    // The race of a tick with a step whose answer is held back (a password
    // prompt): the answer completes its own walk, whatever came in between,
    // and LastContact is the later instant the clock was set to.
    void stepAnswerCompletesItsWalk_data()
    {
        QTest::addColumn<ClockResult>("result");
        QTest::newRow("done") << ClockResult::Ok;
        QTest::newRow("refused") << ClockResult::NotAuthorized;
        QTest::newRow("service not available") << ClockResult::Unavailable;
    }
    void stepAnswerCompletesItsWalk()
    {
        QFETCH(ClockResult, result);
        Rig rig({"slow.test"});
        rig.clock.deferred = true;
        rig.clock.refuse.result = result;
        rig.client->Connect();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.clock.PendingAnswers(), 1);
        QVERIFY(rig.client->Stepping());

        rig.walk.steadyMs += 90000; // the prompt stays open for a minute and a half
        rig.client->SocketClient_Timer();
        rig.client->SocketClient_Timer();
        QCOMPARE(rig.walk.resolver->requests.size(), 1); // no new walk while it waits
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.records.size(), 1);
        QVERIFY(!rig.client->Walking());
        if (result != ClockResult::Ok) {
            QCOMPARE(rig.records.first().outcome, SyncOutcome::ClockNotSet);
            QCOMPARE(rig.records.first().refusal, result);
            QVERIFY(!rig.AnythingRecorded());
            QCOMPARE(rig.notifier.bodies.size(), 1);
            return;
        }
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Stepped);
        const QDateTime set = rig.Ahead().addMSecs(500).addSecs(90);
        QCOMPARE(rig.records.first().instant, set);
        QCOMPARE(rig.Recorded(), QStringLiteral("slow.test"));
        QCOMPARE(rig.options.Settings.LastContact, DateValue::FromTime(set.time()));
        QCOMPARE(rig.options.Settings.LastDelta, -60.5 / 86400.0);
    }

    // "Update Now" during a walk: the walk finishes, then one walk the user
    // asked for runs straight after it; pressed twice, still one.
    void updateNowDuringAWalkRunsAfterIt()
    {
        Rig rig({"first.test", "good.test"});
        rig.client->SocketClient_Timer();
        rig.walk.resolver->AnswerLast({});
        rig.client->Connect();
        rig.client->Connect();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        QVERIFY(!rig.records.first().interactive);
        QVERIFY(!rig.clock.steps.first().interactive);
        // The user's walk has begun; good.test was connected to a moment
        // ago, so it waits its few seconds first.
        QVERIFY(rig.client->Walking());
        QVERIFY(!rig.walk.polite->active);
        rig.walk.resolver->AnswerLast({});
        QCOMPARE(rig.walk.polite->interval, SyncClient::PoliteMs);
        QVERIFY(rig.walk.polite->Fire());
        rig.Reach();
        rig.walk.connection->Say(ReplyFor(rig.Ahead().addSecs(60)));
        QCOMPARE(rig.records.size(), 2);
        QVERIFY(rig.records.last().interactive);
        QVERIFY(rig.clock.steps.last().interactive);
        QVERIFY(!rig.client->Walking());
    }

    // "Update Now" while a scheduled walk's step awaits an answer: a refusal
    // for want of the user's consent has the same walk step again with it;
    // any other answer completes the walk and no second walk runs.
    void updateNowDuringAStep_data()
    {
        QTest::addColumn<ClockResult>("first");
        QTest::addColumn<int>("steps");
        QTest::newRow("too large without consent") << ClockResult::StepTooLarge << 2;
        QTest::newRow("the day's allowance spent") << ClockResult::BudgetSpent << 2;
        QTest::newRow("done") << ClockResult::Ok << 1;
        QTest::newRow("service not available") << ClockResult::Unavailable << 1;
    }
    void updateNowDuringAStep()
    {
        QFETCH(ClockResult, first);
        QFETCH(int, steps);
        Rig rig({"far.test"});
        rig.clock.deferred = true;
        rig.clock.refuse.result = first;
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.Answer();
        rig.client->Connect();
        rig.clock.refuse = ClockOutcome{}; // for a step asked again
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.clock.steps.size(), steps);
        if (steps == 2) {
            QVERIFY(rig.clock.steps.last().interactive);
            QVERIFY(rig.records.isEmpty());
            QVERIFY(rig.clock.Answer());
        }
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.first().interactive, steps == 2);
        QCOMPARE(rig.records.first().outcome,
                 first == ClockResult::Unavailable ? SyncOutcome::ClockNotSet : SyncOutcome::Stepped);
        QVERIFY(!rig.client->Walking());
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
        QCOMPARE(rig.records.first().outcome, SyncOutcome::InStep);
        QCOMPARE(rig.history.Outcomes(), QStringList{"right"});
    }

    // A wrong clock is set once, to the middle of the server's second plus
    // half the round trip, read against the clock at the moment of the step.
    void wrongClockSteppedToMiddlePlusHalfRoundTrip()
    {
        Rig rig({"good.test"});
        rig.client->SocketClient_Timer();
        rig.Reach();          // connected at Now()
        rig.clock.Advance(2); // the reply takes 2 s to come
        rig.Answer();         // the server's second: Now() + 60 s
        QCOMPARE(rig.clock.steps.size(), 1);
        // Now() + 60 s + 0.5 s + 1 s, the clock having read Now() + 2 s at arrival.
        QCOMPARE(rig.clock.steps.first().usecUtc, Now().toMSecsSinceEpoch() * 1000 + 61500000);
        QCOMPARE(rig.options.Settings.LastDelta, -59.5 / 86400.0);
        QCOMPARE(rig.history.records.first().step->Seconds(), 59.5);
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
        // "Update Now" ends in a notice of what moved.
        QCOMPARE(rig.notifier.bodies.size(), 2);
        QVERIFY2(rig.notifier.bodies.last().contains(
                     QStringLiteral("set from far.test: it moved forward 3 h")),
                 qPrintable(rig.notifier.bodies.last()));
    }

    // "Update Now" after a "too large" notice takes the step the notice
    // named, give or take 5 s. A server that answers differently by then
    // gets a new notice and no step; that notice is what the next "Update
    // Now" takes. A step small enough to be taken unasked is taken.
    void updateNowTakesWhatTheNoticeSaid_data()
    {
        QTest::addColumn<int>("noticeSeconds");
        QTest::addColumn<int>("replySeconds");
        QTest::addColumn<bool>("steps");
        QTest::newRow("as told") << 1200 << 1200 << true;
        QTest::newRow("5 s further") << 1200 << 1205 << true;
        QTest::newRow("5 s less far") << 1200 << 1195 << true;
        QTest::newRow("6 s further") << 1200 << 1206 << false;
        QTest::newRow("3 days instead of 20 min") << 1200 << 3 * 86400 << false;
        QTest::newRow("backward instead of forward") << 1200 << -1200 << false;
        QTest::newRow("now small enough to take unasked") << 1200 << 30 << true;
    }
    void updateNowTakesWhatTheNoticeSaid()
    {
        QFETCH(int, noticeSeconds);
        QFETCH(int, replySeconds);
        QFETCH(bool, steps);
        Rig rig({"far.test"});
        rig.WalkTo(Now().addSecs(noticeSeconds), false);
        QCOMPARE(rig.notifier.bodies.size(), 1);
        rig.WalkTo(Now().addSecs(replySeconds), true);
        QCOMPARE(rig.clock.steps.size(), steps ? 1 : 0);
        if (steps)
            return;
        QCOMPARE(rig.records.last().outcome, SyncOutcome::TooLarge);
        QCOMPARE(rig.notifier.bodies.size(), 2); // what the server says now
        QVERIFY2(rig.notifier.bodies.last().contains(
                     DescribeCorrection(qint64(replySeconds) * 1000000 + 500000)),
                 qPrintable(rig.notifier.bodies.last()));
        rig.WalkTo(Now().addSecs(replySeconds), true);
        QCOMPARE(rig.clock.steps.size(), 1);
    }

    // A time before the release date or from 2100 on is never taken, asked
    // for or not, and a readable reply refused ends the walk: the next
    // entry is not asked for a more agreeable answer.
    void implausibleTimeIsRefused_data()
    {
        QTest::addColumn<QDateTime>("reply");
        QTest::addColumn<QString>("says");
        QTest::newRow("before the release date")
            << Now().addYears(-27) << QStringLiteral("before %1").arg(QLatin1String(BW_RELEASE_DATE));
        QTest::newRow("2100") << QDateTime(QDate(2100, 1, 2), QTime(12, 0))
                              << QStringLiteral("in 2100 or later");
    }
    void implausibleTimeIsRefused()
    {
        QFETCH(QDateTime, reply);
        QFETCH(QString, says);
        Rig rig({"odd.test", "good.test"});
        rig.WalkTo(reply, true);
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.walk.resolver->Names(), QStringList{"odd.test"});
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Implausible);
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY2(rig.notifier.bodies.first().contains(QStringLiteral("odd.test was refused: it lies ") +
                                                      says),
                 qPrintable(rig.notifier.bodies.first()));
    }

    // A clock before the release date (a dead battery): a walk nobody asked
    // for takes no change on one server's word. The next entry that answers
    // must agree within 2 s (the fake clock stands still: round trips are 0);
    // otherwise both answers are told and nothing changes. When no other
    // entry answers, the one answer is taken from a list of one and the user
    // told of it; from a longer list nothing changes and the user is offered
    // the time.
    void deadBatteryAsksASecondServer_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("second"); // seconds from the first answer, "silent" or "-"
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<SyncOutcome>("outcome");
        QTest::addColumn<QString>("told"); // a part of the notice, or empty for none
        const QStringList two{"a.test", "b.test"};
        const auto stepped = SyncOutcome::Stepped;
        const auto disagreed = SyncOutcome::Disagreed;
        QTest::newRow("two agree") << two << "0" << false << stepped << "";
        QTest::newRow("two agree within 2 s") << two << "2" << false << stepped << "";
        QTest::newRow("3 s apart") << two << "3" << false << disagreed << "a.test gave";
        QTest::newRow("the second decades behind the first")
            << two << "-2000000000" << false << disagreed << "They disagree";
        QTest::newRow("the second also before the release date")
            << two << "floor" << false << disagreed << "b.test gave";
        QTest::newRow("the second is silent: nothing taken, the time offered")
            << two << "silent" << false << SyncOutcome::Unconfirmed
            << "no other server in the list answered";
        QTest::newRow("the second of three answers after a silent one")
            << QStringList{"a.test", "silent.test", "b.test"} << "1" << false << stepped << "";
        QTest::newRow("one server in the list")
            << QStringList{"a.test"} << "-" << false << stepped << "set from a.test alone";
        QTest::newRow("asked for: one server is enough, and the user is told what moved")
            << two << "-" << true << stepped << "set from a.test: it moved forward";
    }
    void deadBatteryAsksASecondServer()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, second);
        QFETCH(bool, interactive);
        QFETCH(SyncOutcome, outcome);
        QFETCH(QString, told);
        Rig rig(servers);
        const QDateTime dead = Now().addYears(-30);
        rig.clock.Set(dead);
        const QDateTime first = Now().addSecs(2000000000 / 1000); // some 23 days after the floor's day
        rig.WalkTo(first, interactive);
        // Entries between the first and the one that answers are not found.
        for (int silent = 2; silent < servers.size(); ++silent)
            rig.walk.resolver->AnswerLast({});
        if (second == QLatin1String("silent"))
            rig.walk.resolver->AnswerLast({});
        else if (second == QLatin1String("floor")) {
            rig.Reach(kB);
            rig.walk.connection->Say(ReplyFor(Now().addYears(-2)));
        } else if (second != QLatin1String("-")) {
            rig.Reach(kB);
            rig.walk.connection->Say(ReplyFor(first.addSecs(second.toLongLong())));
        }
        QVERIFY(!rig.client->Walking());
        QCOMPARE(rig.records.size(), 1);
        const bool steps = outcome == SyncOutcome::Stepped;
        QCOMPARE(rig.clock.steps.size(), steps ? 1 : 0);
        const SyncRecord &r = rig.records.first();
        QCOMPARE(r.server, QStringLiteral("a.test"));
        QCOMPARE(r.outcome, outcome);
        if (steps) {
            QCOMPARE(rig.clock.steps.first().server, QStringLiteral("a.test"));
            QCOMPARE(rig.clock.steps.first().Local(), first.addMSecs(500));
        }
        if (outcome == SyncOutcome::Disagreed)
            QCOMPARE(r.witness, QStringLiteral("b.test"));
        if (told.isEmpty()) {
            QVERIFY2(rig.notifier.bodies.isEmpty(), qPrintable(rig.notifier.bodies.join('|')));
            return;
        }
        QCOMPARE(rig.notifier.bodies.size(), 1);
        const QString body = rig.notifier.bodies.first();
        QVERIFY2(body.contains(told), qPrintable(body));
        if (interactive) // what moved, above
            return;
        const QString firstText = first.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (steps) // the server and the new time
            QVERIFY2(body.contains(first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                     qPrintable(body));
        else if (outcome == SyncOutcome::Unconfirmed) // the time offered, and how to take it
            QVERIFY2(body.contains(QStringLiteral("a.test gave ") + firstText) &&
                         body.contains(QStringLiteral("Update Now")),
                     qPrintable(body));
        else // both answers
            QVERIFY2(body.contains(QStringLiteral("a.test gave ") + firstText) &&
                         body.contains(QStringLiteral("b.test gave")),
                     qPrintable(body));
    }

    // A dead battery's time that no second server confirmed is the user's
    // to take: "Update Now" sets the clock to it, from one server, with
    // consent; but a server that now names another time is held to the
    // notice, as a step too large is. Later walks nobody asked for stay
    // quiet about the same silence.
    void updateNowTakesTheUnconfirmedTime_data()
    {
        QTest::addColumn<qint64>("movedSince"); // seconds the server's time moved since the notice
        QTest::addColumn<SyncOutcome>("outcome");
        QTest::newRow("as offered") << qint64(0) << SyncOutcome::Stepped;
        QTest::newRow("4 s on: the same time") << qint64(4) << SyncOutcome::Stepped;
        QTest::newRow("a day on: not what was offered") << qint64(86400) << SyncOutcome::TooLarge;
    }
    void updateNowTakesTheUnconfirmedTime()
    {
        QFETCH(qint64, movedSince);
        QFETCH(SyncOutcome, outcome);
        Rig rig({"a.test", "b.test"});
        rig.clock.Set(Now().addYears(-30));
        const QDateTime first = Now().addSecs(2000000);
        for (int walk = 0; walk < 2; ++walk) {
            rig.WalkTo(first, false);
            rig.walk.resolver->AnswerLast({});
        }
        QCOMPARE(rig.records.size(), 2);
        QCOMPARE(rig.records.last().outcome, SyncOutcome::Unconfirmed);
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY(rig.clock.steps.isEmpty());
        QCOMPARE(rig.history.Outcomes(), QStringList({"not taken", "not taken"}));
        QVERIFY2(HistoryLine(rig.history.records.last()).contains(QStringLiteral("no second server")),
                 qPrintable(HistoryLine(rig.history.records.last())));

        rig.WalkTo(first.addSecs(movedSince), true);
        QVERIFY(!rig.client->Walking());
        QCOMPARE(rig.records.size(), 3);
        QCOMPARE(rig.records.last().outcome, outcome);
        QCOMPARE(rig.walk.resolver->Names().size(), 5); // "Update Now" asked a.test only
        if (outcome != SyncOutcome::Stepped) {
            QVERIFY(rig.clock.steps.isEmpty());
            return;
        }
        QCOMPARE(rig.clock.steps.size(), 1);
        QVERIFY(rig.clock.steps.first().interactive);
        QCOMPARE(rig.clock.steps.first().Local(), first.addSecs(movedSince).addMSecs(500));
    }

    // "No server answered" is told once per run of failed walks, saying what
    // each server did; a walk in which a server answered lets the next through.
    void noAnswerToldOncePerRun()
    {
        Rig rig({"a.test", "b.test"});
        rig.FailedWalk();
        rig.FailedWalk();
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY2(rig.notifier.bodies.first().contains(
                     QStringLiteral("tried a.test (name not found), b.test (name not found)")),
                 qPrintable(rig.notifier.bodies.first()));
        rig.WalkTo(rig.Ahead(), false);
        rig.FailedWalk();
        QCOMPARE(rig.notifier.bodies.size(), 2);
        QCOMPARE(rig.history.records.size(), 4);
        QCOMPARE(rig.history.Outcomes(),
                 QStringList({"no server answered", "no server answered", "set", "no server answered"}));
    }

    // An empty list: start-up says so, "Update Now" says so again, and a
    // walk over it keeps nothing.
    void emptyListIsTold()
    {
        Rig rig({});
        rig.reporter.AtStart();
        rig.client->Start();
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY(rig.notifier.bodies.first().contains(QStringLiteral("server list is empty")));
        QTRY_VERIFY(!rig.client->Walking());
        QCOMPARE(rig.notifier.bodies.size(), 1); // the scheduled walk says nothing more
        rig.client->Connect();
        QCOMPARE(rig.notifier.bodies.size(), 2);
        QVERIFY(rig.notifier.bodies.last().contains(QStringLiteral("no server to ask")));
        QVERIFY(rig.history.records.isEmpty()); // nobody was asked
        QCOMPARE(rig.reporter.Tip(), QStringLiteral("Bellwarden"));
    }

    // The walk goes over the list as it stood when it began: a shorter list
    // saved meanwhile is the next walk's, and no empty name is looked up.
    void listAsItStoodWhenTheWalkBegan()
    {
        Rig rig({"first.test", "second.test", "third.test"});
        QSignalSpy started(rig.client.get(), &SyncClient::EntryStarted);
        rig.client->Connect();
        rig.options.Settings.NumberOfServers = 1;
        rig.options.Settings.Servers[0] = QStringLiteral("new.test");
        rig.options.Settings.Servers[1].clear();
        rig.options.Settings.Servers[2].clear();
        rig.walk.resolver->AnswerLast({});
        rig.walk.resolver->AnswerLast({});
        rig.walk.resolver->AnswerLast({});
        QCOMPARE(rig.walk.resolver->Names(), QStringList({"first.test", "second.test", "third.test"}));
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(started.size(), 3);
        QCOMPARE(started.at(1).first().toString(), QStringLiteral("second.test"));
        rig.walk.steadyMs += 60000;
        rig.client->SocketClient_Timer();
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("new.test"));
    }

    // A walk the user asked for, dropped by a tick while its contact is
    // silent, starts again as the user's: a large step is taken, not declined.
    void tickKeepsTheUsersWalkTheirs()
    {
        Rig rig({"far.test"});
        rig.client->Connect();
        rig.Reach();
        rig.walk.steadyMs += 60000;
        rig.client->SocketClient_Timer();
        rig.walk.polite->Fire(); // far.test was asked a moment ago
        rig.Reach();
        rig.walk.connection->Say(ReplyFor(Now().addSecs(3 * 3600)));
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Stepped);
        QVERIFY(rig.records.first().interactive);
        QVERIFY(rig.clock.steps.first().interactive);
    }

    // The same walk dropped by a change of the clock.
    void disturbanceKeepsTheUsersWalkTheirs()
    {
        Rig rig({"far.test"}, true);
        rig.client->Connect();
        rig.Reach();
        rig.client->ClockDisturbed();
        QVERIFY(rig.walk.queue->Fire());
        rig.walk.polite->Fire();
        rig.Reach();
        rig.walk.connection->Say(ReplyFor(Now().addSecs(3 * 3600)));
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Stepped);
        QVERIFY(rig.clock.steps.first().interactive);
    }

    // A clock set again and again starts a walk at most once a minute.
    void disturbancesAreThrottled()
    {
        Rig rig({"good.test"}, true);
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.Answer();
        rig.walk.steadyMs += 6000;
        rig.client->ClockDisturbed();
        QVERIFY(rig.walk.queue->active);
        QCOMPARE(rig.walk.queue->interval, SyncClient::MinTickMs - 6000);
        rig.walk.steadyMs += 54000;
        QVERIFY(rig.walk.queue->Fire());
        QVERIFY(rig.client->Walking());
        rig.walk.steadyMs += 6000;
        rig.client->ClockDisturbed(); // drops the walk: its readings straddle the change
        QCOMPARE(rig.walk.queue->interval, SyncClient::MinTickMs - 6000);
        rig.walk.steadyMs += 60000;
        rig.client->ClockDisturbed(); // long after: soon
        QCOMPARE(rig.walk.queue->interval, SyncClient::DisturbedWalkMs);
    }

    // The timer is a plain periodic one: a walk the user asks for leaves
    // its ticks where they were, and a tick within a minute of that walk's
    // start is skipped.
    void updateNowLeavesTheTicksAlone()
    {
        Rig rig({"good.test"});
        rig.client->SetTimerInterval(30 * 60000.0);
        QTest::qWait(20);
        const int before = rig.client->TickRemainingMs();
        rig.client->Connect();
        QVERIFY(rig.client->TickRemainingMs() <= before);
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);

        rig.walk.steadyMs += SyncClient::MinTickMs - 1;
        rig.client->SocketClient_Timer();
        QVERIFY(!rig.client->Walking());
        rig.walk.steadyMs += 1;
        rig.client->SocketClient_Timer();
        QVERIFY(rig.client->Walking());
    }

    // A step announced and then refused is withdrawn, so that a change of
    // the same size by someone else is not taken for ours.
    void refusedStepIsWithdrawn()
    {
        Rig rig({"good.test"});
        QSignalSpy about(rig.client.get(), &SyncClient::AboutToStep);
        QSignalSpy withdrawn(rig.client.get(), &SyncClient::StepNotMade);
        rig.clock.refuse.result = ClockResult::NotAuthorized;
        rig.client->Connect();
        rig.Reach();
        rig.Answer();
        QCOMPARE(about.size(), 1);
        QCOMPARE(withdrawn.size(), 1);
        QCOMPARE(withdrawn.first().first().value<ClockStep>(), about.first().first().value<ClockStep>());
        QCOMPARE(about.first().first().value<ClockStep>().Usec(), 60500000LL);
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

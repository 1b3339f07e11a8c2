// The walk's schedule with its parts wired as the program wires them, and a
// resolver, connection, timers and steady clock driven by hand: ticks,
// "Update Now" and clock changes that come during a walk or its step, the
// list a walk goes over, and what each walk's one record brings the user.
// What an entry does and what a reply decides have their own tests.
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
    QStringList entries; // every entry a walk turned to

    explicit Rig(const QStringList &servers, bool manualQueue = false)
    {
        if (manualQueue)
            walk.queue = new ManualTimer;
        store.Seed(kIdentity.ExeName, QLatin1String(Keys::NumberOfServers),
                   QString::number(servers.size()));
        for (int i = 0; i < servers.size(); ++i)
            store.Seed(kIdentity.ExeName, Keys::Server(i), servers[i]);
        options.LoadSettings();
        client = std::make_unique<SyncClient>(options.Settings(), clock, walk.Parts());
        reporter.SetStatusView(&view);
        reporter.SetNotifier(&notifier);
        reporter.SetHistory(&history);
        QObject::connect(client.get(), &SyncClient::WalkEnded, [this](const SyncRecord &r) {
            records << r;
            reporter.Report(r);
        });
        QObject::connect(client.get(), &SyncClient::EntryStarted,
                         [this](const QString &server) { entries << server; });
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
    // A scheduled walk whose entry 0 failed, its step's answer held back.
    void AtSecondEntry()
    {
        clock.deferred = true;
        client->SocketClient_Timer();
        walk.resolver->AnswerLast({});
    }
    // A tick a second later, which leaves the walk at entry 1 alone.
    void TickASecondLater()
    {
        const qsizetype lookups = walk.resolver->requests.size();
        walk.steadyMs += 1000;
        client->SocketClient_Timer();
        QCOMPARE(walk.resolver->requests.size(), lookups);
        QCOMPARE(entries, QStringList({"first.test", "second.test"}));
    }
    // The held-back step is answered: one record, from entry 1.
    void EndsFromSecondEntry()
    {
        QVERIFY(clock.Answer());
        QCOMPARE(Recorded(), QStringLiteral("second.test"));
        QCOMPARE(records.size(), 1);
    }
    // "Update Now" walk whose step, answered `result`, is held back while
    // a minute and a half pass and two ticks come; then answered.
    void StepHeldThroughTwoTicks(ClockResult result)
    {
        clock.deferred = true;
        clock.refuse.result = result;
        client->Connect();
        Reach();
        Answer();
        QCOMPARE(clock.PendingAnswers(), 1);
        QVERIFY(client->Walking());
        walk.steadyMs += 90000; // the prompt stays open for a minute and a half
        client->SocketClient_Timer();
        client->SocketClient_Timer();
        QCOMPARE(walk.resolver->requests.size(), 1); // no new walk while it waits
        QVERIFY(clock.Answer());
        QCOMPARE(records.size(), 1);
        QVERIFY(!client->Walking());
    }
    // A scheduled walk's step, answered `first`, held back; "Update Now"
    // meanwhile; then the answer. A step asked again is answered Ok.
    void UpdateNowDuringAStep(ClockResult first)
    {
        clock.deferred = true;
        clock.refuse.result = first;
        client->SocketClient_Timer();
        Reach();
        Answer();
        client->Connect();
        clock.refuse = ClockOutcome{};
        QVERIFY(clock.Answer());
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
        QCOMPARE(rig.entries, QStringList({"unknown.test", "refuses.test", "good.test"}));

        rig.Reach(kB);
        QVERIFY(rig.walk.connection->connected);
        QVERIFY(!rig.walk.attempt->active); // the entry's bound ends with the connect
        QVERIFY(rig.walk.reply->active);
        rig.Answer();

        QCOMPARE(rig.clock.steps.size(), 1);
        // The middle of the server's second (no time passed on the way).
        QCOMPARE(rig.clock.steps.first().Local(), rig.Ahead().addMSecs(500));
        QCOMPARE(rig.Recorded(), QStringLiteral("good.test"));
        QCOMPARE(rig.options.Settings().LastDelta, -60.5 / 86400.0);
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

    // A tick never cuts a walk short while it tries entries or awaits its
    // step: the walk goes on at entry 1 and ends in one record.
    void tickWhileLookingUpLeavesTheWalk()
    {
        Rig rig({"first.test", "second.test"});
        rig.AtSecondEntry();
        rig.TickASecondLater();
        rig.walk.resolver->AnswerLast({kA});
        rig.walk.connection->Accept();
        rig.Answer();
        rig.EndsFromSecondEntry();
    }
    void tickWhileConnectingLeavesTheWalk()
    {
        Rig rig({"first.test", "second.test"});
        rig.AtSecondEntry();
        rig.walk.resolver->AnswerLast({kA});
        rig.TickASecondLater();
        rig.walk.connection->Accept();
        rig.Answer();
        rig.EndsFromSecondEntry();
    }
    void tickWhileTheStepAwaitsLeavesTheWalk()
    {
        Rig rig({"first.test", "second.test"});
        rig.AtSecondEntry();
        rig.Reach();
        rig.Answer();
        rig.TickASecondLater();
        rig.EndsFromSecondEntry();
    }

    // Only a contact that accepted and is still silent is dropped, and
    // walked again from entry 0 once that server's few seconds are up.
    void tickDropsASilentContact()
    {
        Rig rig({"first.test", "second.test"});
        rig.AtSecondEntry();
        rig.Reach();
        rig.walk.steadyMs += 1000;
        rig.client->SocketClient_Timer();
        // The silent contact is gone and the new walk starts at entry 0 at once.
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("first.test"));
        QCOMPARE(rig.entries, QStringList({"first.test", "second.test", "first.test"}));
        QVERIFY(!rig.walk.reply->active);
        rig.walk.connection->Say(ReplyFor(rig.Ahead())); // the dropped contact, late
        QVERIFY(rig.clock.steps.isEmpty());
        rig.walk.resolver->AnswerLast({});
        // second.test was connected to 1 s ago: it waits 3 s more.
        QCOMPARE(rig.entries.last(), QStringLiteral("second.test"));
        QVERIFY(rig.walk.polite->active);
        QCOMPARE(rig.walk.polite->interval, ServerMemory::PoliteMs - 1000);
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("first.test"));
        rig.client->SocketClient_Timer(); // a tick while it waits changes nothing
        QCOMPARE(rig.entries.size(), 4);
        QVERIFY(rig.walk.polite->active);
        QVERIFY(rig.walk.polite->Fire());
        QCOMPARE(rig.walk.resolver->Names().last(), QStringLiteral("second.test"));
        rig.Reach();
        rig.Answer();
        rig.EndsFromSecondEntry();
    }

    // The race of a tick with a step whose answer is held back (a password
    // prompt): the answer completes its own walk, whatever came in between,
    // and LastContact is the later instant the clock was set to.
    void stepAnswerCompletesItsWalk()
    {
        Rig rig({"slow.test"});
        rig.StepHeldThroughTwoTicks(ClockResult::Ok);
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Stepped);
        const QDateTime set = rig.Ahead().addMSecs(500).addSecs(90);
        QCOMPARE(rig.records.first().instant, set);
        QCOMPARE(rig.Recorded(), QStringLiteral("slow.test"));
        QCOMPARE(rig.options.Settings().LastContact, DateValue::FromTime(set.time()));
        QCOMPARE(rig.options.Settings().LastDelta, -60.5 / 86400.0);
    }

    // ... and a refusal completes it too, with nothing kept.
    void refusedStepAnswerCompletesItsWalk_data()
    {
        QTest::addColumn<ClockResult>("result");
        QTest::newRow("refused") << ClockResult::NotAuthorized;
        QTest::newRow("service not available") << ClockResult::Unavailable;
    }
    void refusedStepAnswerCompletesItsWalk()
    {
        QFETCH(ClockResult, result);
        Rig rig({"slow.test"});
        rig.StepHeldThroughTwoTicks(result);
        QCOMPARE(rig.records.first().outcome, SyncOutcome::ClockNotSet);
        QCOMPARE(rig.records.first().refusal, result);
        QVERIFY(!rig.AnythingRecorded());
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
        QCOMPARE(rig.walk.polite->interval, ServerMemory::PoliteMs);
        QVERIFY(rig.walk.polite->Fire());
        rig.Reach();
        rig.walk.connection->Say(ReplyFor(rig.Ahead().addSecs(60)));
        QCOMPARE(rig.records.size(), 2);
        QVERIFY(rig.records.last().interactive);
        QVERIFY(rig.clock.steps.last().interactive);
        QVERIFY(!rig.client->Walking());
    }

    // "Update Now" while a scheduled walk's step awaits an answer: a refusal
    // for want of the user's consent has the same walk step again with it.
    void updateNowDuringAStepAsksAgainWithConsent_data()
    {
        QTest::addColumn<ClockResult>("first");
        QTest::newRow("too large without consent") << ClockResult::StepTooLarge;
        QTest::newRow("the day's allowance spent") << ClockResult::BudgetSpent;
    }
    void updateNowDuringAStepAsksAgainWithConsent()
    {
        QFETCH(ClockResult, first);
        Rig rig({"far.test"});
        rig.UpdateNowDuringAStep(first);
        QCOMPARE(rig.clock.steps.size(), 2);
        QVERIFY(rig.clock.steps.last().interactive);
        QVERIFY(rig.records.isEmpty());
        QVERIFY(rig.clock.Answer());
        QCOMPARE(rig.records.size(), 1);
        QVERIFY(rig.records.first().interactive);
        QCOMPARE(rig.records.first().outcome, SyncOutcome::Stepped);
        QVERIFY(!rig.client->Walking());
    }

    // Any other answer completes the walk and no second walk runs.
    void updateNowDuringAStepTakesAnyOtherAnswer_data()
    {
        QTest::addColumn<ClockResult>("first");
        QTest::addColumn<SyncOutcome>("outcome");
        QTest::newRow("done") << ClockResult::Ok << SyncOutcome::Stepped;
        QTest::newRow("service not available") << ClockResult::Unavailable << SyncOutcome::ClockNotSet;
    }
    void updateNowDuringAStepTakesAnyOtherAnswer()
    {
        QFETCH(ClockResult, first);
        QFETCH(SyncOutcome, outcome);
        Rig rig({"far.test"});
        rig.UpdateNowDuringAStep(first);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.records.size(), 1);
        QVERIFY(!rig.records.first().interactive);
        QCOMPARE(rig.records.first().outcome, outcome);
        QVERIFY(!rig.client->Walking());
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

    // A walk that no entry answers is told, saying what each server did,
    // and kept in the history like any other. (How often it is told: the
    // reporter's tests.)
    void noAnswerTellsWhatEachEntryDid()
    {
        Rig rig({"a.test", "b.test"});
        rig.FailedWalk();
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY2(rig.notifier.bodies.first().contains(
                     QStringLiteral("tried a.test (name not found), b.test (name not found)")),
                 qPrintable(rig.notifier.bodies.first()));
        rig.WalkTo(rig.Ahead(), false);
        rig.FailedWalk();
        QCOMPARE(rig.history.Outcomes(), QStringList({"no server answered", "set", "no server answered"}));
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
        // Saved meanwhile: one name, and the empty one after it.
        rig.store.Seed(kIdentity.ExeName, QLatin1String(Keys::NumberOfServers), QStringLiteral("1"));
        rig.store.Seed(kIdentity.ExeName, Keys::Server(0), QStringLiteral("new.test"));
        rig.store.Seed(kIdentity.ExeName, Keys::Server(1), QString());
        rig.options.LoadSettings();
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

    // A resume: the steady clock stood still while the machine slept, so by
    // it the last walk began seconds ago; by the clock that ran on, five
    // minutes ago. The walk comes soon, not a minute after the last.
    void resumeWalksAtOnce()
    {
        Rig rig({"good.test"}, true);
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        rig.walk.steadyMs += 3000;
        rig.walk.sleptMs += 300000;
        rig.client->ClockDisturbed();
        QVERIFY(rig.walk.queue->active);
        QCOMPARE(rig.walk.queue->interval, SyncClient::DisturbedWalkMs);
        QVERIFY(SyncClient::DisturbedWalkMs <= 5000);
        QVERIFY(rig.walk.queue->Fire());
        QVERIFY(rig.client->Walking());
        // A tick after the resume walk, within the minute by either clock, is skipped.
        rig.walk.polite->Fire();
        rig.Reach();
        rig.Answer();
        rig.walk.steadyMs += 1000;
        rig.client->SocketClient_Timer();
        QVERIFY(!rig.client->Walking());
    }

    // The kernel's state after a correction of ours that told it the bound
    // is our own report, not another synchroniser's: the next walk still
    // corrects. Only a report that is not ours makes it step aside.
    void ownKernelReportIsNoOtherKeeper()
    {
        Rig rig({"good.test"});
        std::optional<qint64> foreignEstError; // another synchroniser reported
        rig.client->SetKeeper([&rig, &foreignEstError] {
            KernelClockState k; // as the fake clock's kernel was last told
            if (foreignEstError || (!rig.clock.bounds.isEmpty() && rig.clock.bounds.last() >= 0)) {
                k.unsync = false;
                k.estErrorUsec = foreignEstError.value_or(
                    rig.clock.bounds.isEmpty() ? 0 : rig.clock.bounds.last());
                k.maxErrorUsec = k.estErrorUsec + 1000; // grown a little since
            }
            MarkOwnReport(k, rig.client->KernelTold());
            return WhoKeepsTheClock({std::nullopt, k});
        });
        const auto fineWalk = [&rig] {
            rig.clock.Set(Now());
            rig.walk.steadyMs += 60000;
            rig.client->SocketClient_Timer();
            rig.Reach();
            rig.walk.connection->Say((rig.Ahead().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                                      QStringLiteral(".250Z\r\n"))
                                         .toLatin1());
        };
        fineWalk();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::Stepped);
        QCOMPARE(rig.clock.bounds.size(), 1);
        QVERIFY(rig.clock.bounds.last() > 0);
        QCOMPARE(rig.client->KernelTold(), std::optional<qint64>(rig.clock.bounds.last()));
        for (int walk = 2; walk <= 3; ++walk) {
            fineWalk();
            QCOMPARE(rig.records.size(), walk);
            QCOMPARE(rig.records.last().outcome, SyncOutcome::Stepped);
            QCOMPARE(rig.clock.steps.size(), walk);
        }
        foreignEstError = rig.clock.bounds.last() + 1;
        fineWalk();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::KeptElsewhere);
        QCOMPARE(rig.clock.steps.size(), 3);
    }

    // Another synchroniser keeps the clock: a walk measures and changes
    // nothing, once told; handed over, a walk comes soon and sets it; taken
    // back, the next walk leaves it again. The user who says so overrules it.
    void keptElsewhereChangesNothing()
    {
        Rig rig({"good.test"}, true);
        ClockKeeper keeper = ClockKeeper::SystemService;
        rig.client->SetKeeper([&keeper] { return keeper; });
        rig.client->SocketClient_Timer();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.records.last().outcome, SyncOutcome::KeptElsewhere);
        QCOMPARE(rig.records.last().step->Usec(), 60500000); // the server a minute and a half second ahead
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.AnythingRecorded());
        QCOMPARE(rig.notifier.bodies.size(), 1);
        QVERIFY2(rig.notifier.bodies.last().contains(QStringLiteral("good.test is 1 min 1 s ahead")),
                 qPrintable(rig.notifier.bodies.last()));
        QCOMPARE(HistoryLine(rig.records.last()).section(u'\t', 3),
                 QStringLiteral(
                     "left alone: kept by the system's time service; the server is 1 min 1 s ahead"));
        // Told once.
        rig.walk.steadyMs += 60000;
        rig.client->SocketClient_Timer();
        rig.walk.polite->Fire();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 2);
        QCOMPARE(rig.notifier.bodies.size(), 1);

        // Handed over: a walk soon, and the clock is set.
        keeper = ClockKeeper::Us;
        rig.client->KeeperChanged(keeper);
        QVERIFY(rig.walk.queue->active);
        QCOMPARE(rig.walk.queue->interval, SyncClient::DisturbedWalkMs);
        QVERIFY(rig.walk.queue->Fire());
        rig.walk.polite->Fire();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::Stepped);
        QCOMPARE(rig.clock.steps.size(), 1);

        // Taken back while a walk is under way: its decision follows.
        rig.walk.steadyMs += 60000;
        rig.clock.Set(Now());
        rig.client->SocketClient_Timer();
        rig.walk.polite->Fire();
        rig.Reach();
        keeper = ClockKeeper::SystemService;
        rig.client->KeeperChanged(keeper);
        QVERIFY(!rig.walk.queue->active);
        rig.Answer();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::KeptElsewhere);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.notifier.bodies.size(), 2); // the clock was ours meanwhile: news again

        // The user's walk sets it only when the user said so.
        rig.walk.steadyMs += 60000;
        rig.client->Connect();
        rig.walk.polite->Fire();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::KeptElsewhere);
        QCOMPARE(rig.clock.steps.size(), 1);
        rig.walk.steadyMs += 60000;
        rig.client->Connect(true);
        rig.walk.polite->Fire();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.last().outcome, SyncOutcome::Stepped);
        QCOMPARE(rig.clock.steps.size(), 2);
        QVERIFY(rig.clock.steps.last().interactive);
    }

    // "Update Now" does not restart the ticks: they come where they would
    // have come. The tick that comes less than a minute after that walk
    // began walks no more; the first one a minute after it walks.
    void updateNowKeepsTheTicksAndSkipsOneTooSoon()
    {
        Rig rig({"good.test"});
        rig.client->SetTimerInterval(30 * 60000.0);
        QCOMPARE(rig.walk.tick->starts, 1);
        rig.client->Connect();
        rig.Reach();
        rig.Answer();
        QCOMPARE(rig.records.size(), 1);
        QCOMPARE(rig.walk.tick->starts, 1);
        QVERIFY(rig.walk.tick->active);

        rig.walk.steadyMs += SyncClient::MinTickMs - 1;
        QVERIFY(rig.walk.tick->Tick());
        QVERIFY(!rig.client->Walking());
        QCOMPARE(rig.walk.resolver->requests.size(), 1);
        rig.walk.steadyMs += 1;
        QVERIFY(rig.walk.tick->Tick());
        QVERIFY(rig.client->Walking());
        QCOMPARE(rig.walk.resolver->requests.size(), 2);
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
        QVERIFY(rig.walk.tick->active);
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

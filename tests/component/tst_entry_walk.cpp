// The walk over the list alone, driven by hand: what each entry did, the
// spacing it keeps to a server asked a moment ago, and the wait for a
// carried estimate's tick before an entry's first connection.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "net/EntryWalk.h"

#include <QtTest>
#include <memory>
#include <optional>

using namespace bw;
using namespace bw::test;

namespace {
const QHostAddress kA(QStringLiteral("192.0.2.1"));
const QHostAddress kB(QStringLiteral("192.0.2.2"));

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

// One server's offset pinned to `offset` within 2 ms, read a moment ago.
OffsetEstimate Pinned(qint64 offset)
{
    const qint64 s = BW_RELEASE_FLOOR_SECONDS + 100000;
    OffsetEstimate e;
    const qint64 low = s * 1000000 - offset + 2000;
    const qint64 high = (s + 1) * 1000000 - 1 - offset - 2000;
    e.Add({s, low, low, false});
    e.Add({s, high, high, false});
    return e;
}

struct Rig {
    FakeClock clock{AfterFloor()};
    FakeResolver resolverPart;
    FakeConnection connectionPart;
    ManualTimer attemptPart, replyPart, politePart;
    FakeResolver *resolver = &resolverPart;
    FakeConnection *connection = &connectionPart;
    ManualTimer *attempt = &attemptPart;
    ManualTimer *reply = &replyPart;
    ManualTimer *polite = &politePart;
    qint64 monoMs = 1000000;
    ServerMemory memory{clock, MonotonicClock([this] { return monoMs * 1000; })};
    std::optional<ProbeLimits> refine;
    QStringList started;
    QList<EntryWalk::Answer> answers;
    int exhausted = 0;
    std::unique_ptr<EntryWalk> walk;

    // A walk over `servers`, started.
    EntryWalk &Begin(const QStringList &servers)
    {
        walk = std::make_unique<EntryWalk>(
            clock, EntryWalk::Parts{resolverPart, connectionPart, attemptPart, replyPart, politePart},
            memory, EntryWalk::List{servers, 13, 5000, refine},
            EntryWalk::Events{[this](const QString &s) { started << s; },
                              [this](const EntryWalk::Answer &a) { answers << a; },
                              [this] { ++exhausted; }});
        walk->Next();
        return *walk;
    }
};
} // namespace

class TestEntryWalk : public QObject {
    Q_OBJECT
private slots:
    // Every entry's fate, in order, the answering one last; the answer names
    // the entry and the address that gave it.
    void fatesInOrder()
    {
        Rig rig;
        EntryWalk &walk = rig.Begin({"none.test", "refuses.test", "slow.test", "mute.test", "good.test"});
        rig.resolver->AnswerLast({});
        rig.resolver->AnswerLast({kA, kB});
        rig.connection->Refuse();
        rig.connection->Refuse();
        rig.resolver->AnswerLast({kA});
        QVERIFY(rig.attempt->Fire()); // never connects
        rig.resolver->AnswerLast({kA});
        rig.connection->Accept();
        QVERIFY(rig.reply->Fire());
        rig.resolver->AnswerLast({kB});
        rig.connection->Accept();
        rig.connection->Say(ReplyFor(AfterFloor(60)));
        QCOMPARE(walk.Tried(),
                 (QList<TriedEntry>{{"none.test", EntryFate::NotFound},
                                    {"refuses.test", EntryFate::Refused},
                                    {"slow.test", EntryFate::Silent},
                                    {"mute.test", EntryFate::Mute},
                                    {"good.test", EntryFate::Answered}}));
        QCOMPARE(rig.started.size(), 5);
        QCOMPARE(rig.answers.size(), 1);
        QCOMPARE(rig.answers.first().server, QStringLiteral("good.test"));
        QCOMPARE(rig.answers.first().address, kB);
        walk.Next(); // asked on: nothing is left
        QCOMPARE(rig.exhausted, 1);
        QCOMPARE(rig.started.size(), 5);
        QVERIFY(!rig.attempt->active);
        QVERIFY(!rig.reply->active);
    }

    // One bound per entry, the lookup included: a lookup that never answers
    // is given up (as a name not found), and what it answers later changes
    // nothing.
    void lookupThatNeverAnswersIsGivenUp()
    {
        Rig rig;
        EntryWalk &walk = rig.Begin({"silent.test", "good.test"});
        QCOMPARE(rig.attempt->interval, 5000);
        QVERIFY(rig.attempt->Fire());
        QCOMPARE(rig.resolver->Names(), QStringList({"silent.test", "good.test"}));
        QCOMPARE(rig.started, QStringList({"silent.test", "good.test"}));
        QCOMPARE(rig.attempt->starts, 2);
        QVERIFY(rig.resolver->cancels > 0); // the lookup given up was cancelled
        rig.resolver->Answer(0, {kA});      // late
        QVERIFY(rig.connection->attempts.isEmpty());
        QCOMPARE(walk.Tried().first(), (TriedEntry{"silent.test", EntryFate::NotFound}));
    }

    // ... and the bound is not restarted for the next address of a name.
    void boundCoversEveryAddressOfAName()
    {
        Rig rig;
        EntryWalk &walk = rig.Begin({"multi.test", "good.test"});
        rig.resolver->AnswerLast({kA, kB});
        rig.connection->Refuse();
        QCOMPARE(rig.connection->attempts, (QList<QHostAddress>{kA, kB}));
        QCOMPARE(rig.attempt->starts, 1);
        QVERIFY(rig.attempt->Fire());
        QCOMPARE(rig.started, QStringList({"multi.test", "good.test"}));
        QCOMPARE(walk.Tried().first(), (TriedEntry{"multi.test", EntryFate::Silent}));
    }

    // A contact that accepts and ends without a line is a failed entry: the
    // walk asks the next one.
    void closedWithoutALine_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<EntryFate>("fate");
        QTest::newRow("closes without a word") << QByteArray() << EntryFate::Closed;
        QTest::newRow("NUL bytes, then closes") << QByteArray(12, '\0') << EntryFate::Unreadable;
    }
    void closedWithoutALine()
    {
        QFETCH(QByteArray, said);
        QFETCH(EntryFate, fate);
        Rig rig;
        EntryWalk &walk = rig.Begin({"mute.test", "good.test"});
        rig.resolver->AnswerLast({kA});
        rig.connection->Accept();
        rig.connection->Say(said);
        rig.connection->Close();
        QVERIFY(rig.answers.isEmpty());
        QCOMPARE(rig.resolver->Names(), QStringList({"mute.test", "good.test"}));
        QCOMPARE(walk.Tried().first(), (TriedEntry{"mute.test", fate}));
    }

    // ... and so is one whose line holds no time.
    void unreadableLine_data()
    {
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("text without a time") << QByteArray("Hello, this is no time at all\r\n");
        QTest::newRow("a line longer than a reply") << QByteArray(10240, 'x');
    }
    void unreadableLine()
    {
        QFETCH(QByteArray, said);
        Rig rig;
        EntryWalk &walk = rig.Begin({"odd.test", "good.test"});
        rig.resolver->AnswerLast({kA});
        rig.connection->Accept();
        rig.connection->Say(said);
        QVERIFY(rig.answers.isEmpty());
        QCOMPARE(rig.started, QStringList({"odd.test", "good.test"}));
        QCOMPARE(walk.Tried().first(), (TriedEntry{"odd.test", EntryFate::Unreadable}));
    }

    // A server asked less than 4 s ago, by this part or another, waits
    // for the rest of them; the same name in other case is the same server.
    void politeSpacing()
    {
        Rig rig;
        rig.memory.Asked(QStringLiteral("Good.Test"));
        rig.monoMs += 1500;
        rig.Begin({"good.test"});
        QVERIFY(rig.resolver->requests.isEmpty());
        QVERIFY(rig.polite->active);
        QCOMPARE(rig.polite->interval, ServerMemory::PoliteMs - 1500);
        QVERIFY(rig.polite->Fire());
        QCOMPARE(rig.resolver->Names(), QStringList{"good.test"});
    }

    // A carried estimate's tick: with refinement on, the entry's first
    // connection waits for it, the next address of the name does not.
    void firstConnectionWaitsForItsTick()
    {
        Rig rig;
        rig.refine = ProbeLimits{};
        rig.memory.Keep(QStringLiteral("good.test"), Pinned(300000));
        const qint64 tick = rig.memory.FirstWaitMs(QStringLiteral("good.test"), *rig.refine);
        QVERIFY(tick > 0);
        rig.Begin({"good.test"});
        rig.resolver->AnswerLast({kA, kB});
        QVERIFY(rig.connection->attempts.isEmpty());
        QCOMPARE(rig.polite->interval, tick);
        QVERIFY(rig.polite->Fire());
        QCOMPARE(rig.connection->attempts, QList<QHostAddress>{kA});
        rig.connection->Refuse();
        QCOMPARE(rig.connection->attempts, (QList<QHostAddress>{kA, kB}));
    }
};

QTEST_GUILESS_MAIN(TestEntryWalk)
#include "tst_entry_walk.moc"

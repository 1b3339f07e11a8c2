// The walk over the list alone, driven by hand: what each entry did, the
// spacing it keeps to a server asked a moment ago, and the wait for a
// carried estimate's tick before an entry's first connection.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "net/EntryWalk.h"

#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {
const QHostAddress kA(QStringLiteral("192.0.2.1"));
const QHostAddress kB(QStringLiteral("192.0.2.2"));

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}

struct Rig {
    FakeClock clock{AfterFloor()};
    FakeResolver *resolver = new FakeResolver;
    FakeConnection *connection = new FakeConnection;
    ManualTimer *attempt = new ManualTimer;
    ManualTimer *reply = new ManualTimer;
    ManualTimer *polite = new ManualTimer;
    qint64 monoMs = 1000000;
    qint64 firstWaitMs = 0;
    QStringList started;
    QList<EntryWalk::Answer> answers;
    int exhausted = 0;
    EntryWalk walk{clock,
                   {std::unique_ptr<HostResolver>(resolver), std::unique_ptr<ClientConnection>(connection),
                    std::unique_ptr<OneShotTimer>(attempt), std::unique_ptr<OneShotTimer>(reply),
                    std::unique_ptr<OneShotTimer>(polite),
                    MonotonicClock([this] { return monoMs * 1000; })},
                   {[this](const QString &s) { started << s; },
                    [this](const EntryWalk::Answer &a) { answers << a; }, [this] { ++exhausted; },
                    [this](const QString &) { return firstWaitMs; }}};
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
        rig.walk.Begin({"none.test", "refuses.test", "slow.test", "mute.test", "good.test"}, 13, 5000);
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
        QCOMPARE(rig.walk.Tried(),
                 (QList<TriedEntry>{{"none.test", EntryFate::NotFound},
                                    {"refuses.test", EntryFate::Refused},
                                    {"slow.test", EntryFate::Silent},
                                    {"mute.test", EntryFate::Mute},
                                    {"good.test", EntryFate::Answered}}));
        QCOMPARE(rig.started.size(), 5);
        QCOMPARE(rig.answers.size(), 1);
        QCOMPARE(rig.answers.first().server, QStringLiteral("good.test"));
        QCOMPARE(rig.answers.first().address, kB);
        rig.walk.Next(); // asked on: nothing is left
        QCOMPARE(rig.exhausted, 1);
        QVERIFY(!rig.walk.Running());
    }

    // One bound per entry, the lookup included: a lookup that never answers
    // is given up (as a name not found), and what it answers later changes
    // nothing.
    void lookupThatNeverAnswersIsGivenUp()
    {
        Rig rig;
        rig.walk.Begin({"silent.test", "good.test"}, 13, 5000);
        QCOMPARE(rig.attempt->interval, 5000);
        QVERIFY(rig.attempt->Fire());
        QCOMPARE(rig.resolver->Names(), QStringList({"silent.test", "good.test"}));
        QCOMPARE(rig.walk.Entry(), 1);
        QCOMPARE(rig.attempt->starts, 2);
        rig.resolver->Answer(0, {kA}); // late
        QVERIFY(rig.connection->attempts.isEmpty());
        QCOMPARE(rig.walk.Tried().first(), (TriedEntry{"silent.test", EntryFate::NotFound}));
    }

    // ... and the bound is not restarted for the next address of a name.
    void boundCoversEveryAddressOfAName()
    {
        Rig rig;
        rig.walk.Begin({"multi.test", "good.test"}, 13, 5000);
        rig.resolver->AnswerLast({kA, kB});
        rig.connection->Refuse();
        QCOMPARE(rig.connection->attempts, (QList<QHostAddress>{kA, kB}));
        QCOMPARE(rig.attempt->starts, 1);
        QVERIFY(rig.attempt->Fire());
        QCOMPARE(rig.walk.Entry(), 1);
        QCOMPARE(rig.walk.Tried().first(), (TriedEntry{"multi.test", EntryFate::Silent}));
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
        rig.walk.Begin({"mute.test", "good.test"}, 13, 5000);
        rig.resolver->AnswerLast({kA});
        rig.connection->Accept();
        rig.connection->Say(said);
        rig.connection->Close();
        QVERIFY(rig.answers.isEmpty());
        QCOMPARE(rig.resolver->Names(), QStringList({"mute.test", "good.test"}));
        QCOMPARE(rig.walk.Tried().first(), (TriedEntry{"mute.test", fate}));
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
        rig.walk.Begin({"odd.test", "good.test"}, 13, 5000);
        rig.resolver->AnswerLast({kA});
        rig.connection->Accept();
        rig.connection->Say(said);
        QVERIFY(rig.answers.isEmpty());
        QCOMPARE(rig.walk.Entry(), 1);
        QCOMPARE(rig.walk.Tried().first(), (TriedEntry{"odd.test", EntryFate::Unreadable}));
    }

    // A server asked less than 4 s ago, by this part or another, waits
    // for the rest of them; the same name in other case is the same server.
    void politeSpacing()
    {
        Rig rig;
        rig.walk.Asked(QStringLiteral("Good.Test"));
        rig.monoMs += 1500;
        rig.walk.Begin({"good.test"}, 13, 5000);
        QVERIFY(rig.resolver->requests.isEmpty());
        QVERIFY(rig.polite->active);
        QCOMPARE(rig.polite->interval, EntryWalk::PoliteMs - 1500);
        QVERIFY(rig.polite->Fire());
        QCOMPARE(rig.resolver->Names(), QStringList{"good.test"});
    }

    // A carried estimate's tick: the entry's first connection waits for it,
    // the next address of the name does not.
    void firstConnectionWaitsForItsTick()
    {
        Rig rig;
        rig.firstWaitMs = 300;
        rig.walk.Begin({"good.test"}, 13, 5000);
        rig.resolver->AnswerLast({kA, kB});
        QVERIFY(rig.connection->attempts.isEmpty());
        QCOMPARE(rig.polite->interval, 300);
        QVERIFY(rig.polite->Fire());
        QCOMPARE(rig.connection->attempts, QList<QHostAddress>{kA});
        rig.connection->Refuse();
        QCOMPARE(rig.connection->attempts, (QList<QHostAddress>{kA, kB}));
    }
};

QTEST_GUILESS_MAIN(TestEntryWalk)
#include "tst_entry_walk.moc"

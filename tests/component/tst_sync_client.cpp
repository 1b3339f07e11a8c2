// The synchronisation client over loopback: the walk, the reading of the
// reply, the clock and what is recorded, against small daytime servers on
// port 0 and an injected clock.
#include "core/DateValue.h"
#include "core/Options.h"
#include "core/SyncReporter.h"
#include "net/SyncClient.h"
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <optional>

using namespace bw;
using bw::test::AfterFloor;
using bw::test::FakeClock;
using bw::test::MemoryStore;
using bw::test::RecordingAutoStart;

namespace {

const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};

QByteArray ReplyFor(const QDateTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n";
}
// The servers' time: a minute ahead of the clock the rigs start with.
const QDateTime kServerTime = AfterFloor(60);
const QByteArray kGoodReply = ReplyFor(kServerTime);
constexpr int kTimeout = 2000; // never reached on a good path

// A daytime server on one loopback address. Each connection gets the next
// scripted answer (the last one repeats; a good reply unless told): bytes
// written and the connection closed, or nothing at all (a silent server) when
// the answer is empty.
class StubServer : public QObject {
public:
    explicit StubServer(const QString &address, quint16 port = 0)
    {
        QVERIFY2(server_.listen(QHostAddress(address), port), qPrintable(server_.errorString()));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                const QByteArray answer = answers.value(connections, answers.last());
                ++connections;
                peers << s;
                connect(s, &QTcpSocket::disconnected, this, [this] { ++closed; });
                if (!answer.isEmpty()) {
                    s->write(answer);
                    if (closeAfterAnswer)
                        s->disconnectFromHost();
                }
            }
        });
    }
    quint16 Port() const { return server_.serverPort(); }

    QList<QByteArray> answers{kGoodReply};
    bool closeAfterAnswer = true;
    int connections = 0;
    int closed = 0;
    QList<QTcpSocket *> peers;

private:
    QTcpServer server_;
};

struct StatusRecorder final : SyncStatusView {
    QList<QStringList> calls;
    void ShowSyncStatus(const QString &change, const QString &contact, const QString &server) override
    {
        calls << QStringList{change, contact, server};
    }
};

struct NoticeRecorder final : Notifier {
    QStringList titles, messages;
    void Notify(const QString &title, const QString &message) override
    {
        titles << title;
        messages << message;
    }
};

// The program's pieces around one client, the settings given as the store
// would hold them.
struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, kIdentity};
    FakeClock clock{AfterFloor()};
    StatusRecorder view;
    NoticeRecorder notice;
    SyncReporter reporter{options};
    qint64 steadyMs = 0;                               // the walk's steady clock, moved by hand
    test::ManualTimer *polite = new test::ManualTimer; // owned by the client
    std::unique_ptr<SyncClient> client;

    Rig(const QStringList &servers, quint16 port, const QString &actAsClient = QStringLiteral("1"),
        const QString &count = QString(), int timeout = kTimeout)
    {
        const QString app = kIdentity.ExeName;
        store.Seed(app, QLatin1String(Keys::ActAsClient), actAsClient);
        store.Seed(app, QLatin1String(Keys::NumberOfServers),
                   count.isEmpty() ? QString::number(servers.size()) : count);
        for (int i = 0; i < servers.size(); ++i)
            store.Seed(app, Keys::Server(i), servers[i]);
        options.LoadSettings();
        SyncParts parts;
        parts.monotonic = MonotonicClock([this] { return steadyMs * 1000; });
        parts.politeTimer.reset(polite);
        parts.refine.reset(); // one reply decides here; refinement has its own tests
        client = std::make_unique<SyncClient>(options.Settings(), clock, std::move(parts));
        client->SetRemotePort(port);
        client->SetTimeout(timeout);
        reporter.SetStatusView(&view);
        reporter.SetNotifier(&notice);
        QObject::connect(client.get(), &SyncClient::WalkEnded,
                         [this](const SyncRecord &r) { reporter.Report(r); });
    }
    bool Recorded() const
    {
        return store.Has(kIdentity.ExeName, QLatin1String(Keys::LastDelta)) ||
            store.Has(kIdentity.ExeName, QLatin1String(Keys::LastContact)) ||
            store.Has(kIdentity.ExeName, QLatin1String(Keys::LastServer));
    }
    QString Stored(const char *key) const { return store.Value(kIdentity.ExeName, QLatin1String(key)); }
};

} // namespace

class TestSyncClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void successfulPathSetsClockAndRecords()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Start();
        QTRY_COMPARE(rig.view.calls.size(), 1);

        // One step of the whole instant, not asked for by the user.
        QCOMPARE(rig.clock.steps.size(), 1);
        // To the middle of the server's second: the fake clock stands still,
        // so the round trip is 0.
        QCOMPARE(rig.clock.steps.first().Local(), kServerTime.addMSecs(500));
        QVERIFY(!rig.clock.steps.first().interactive);
        QCOMPARE(rig.clock.steps.first().server, QStringLiteral("127.0.0.1")); // shown by a consent prompt
        // Behind by a minute and a half second, moved forward: negative.
        QCOMPARE(DateValue::ParseNumber(rig.Stored(Keys::LastDelta)).value_or(0), -60.5 / 86400.0);
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.options.Settings().LastDelta, -60.5 / 86400.0);
        QCOMPARE(rig.options.Settings().LastContact, DateValue::FromTime(kServerTime.time()));
        QCOMPARE(rig.options.Settings().LastServer, QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.view.calls.first(),
                 (QStringList{rig.options.LastChangeText(), rig.options.LastContactText(),
                              QStringLiteral("127.0.0.1")}));
        QVERIFY(!rig.client->WaitingForReply());
        QVERIFY(rig.notice.titles.isEmpty());
        // First walk done, then the timer armed.
        QCOMPARE(rig.client->TimerInterval(), 60000.0);
    }

    void lastDelta_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("delta");
        QTest::addColumn<QTime>("contact");
        // The whole difference, dates included: a few seconds across
        // midnight are a few seconds, not most of a day.
        const QDateTime midnight(AfterFloor().date().addDays(1), QTime(0, 0));
        QTest::newRow("clock 30 s ahead")
            << kServerTime.addSecs(30) << kGoodReply << 29.5 / 86400.0 << kServerTime.time();
        QTest::newRow("across midnight, forward")
            << midnight.addSecs(-2) << ReplyFor(midnight.addSecs(2)) << -4.5 / 86400.0 << QTime(0, 0, 2);
        QTest::newRow("across midnight, back")
            << midnight.addSecs(2) << ReplyFor(midnight.addSecs(-2)) << 3.5 / 86400.0 << QTime(23, 59, 58);
    }
    void lastDelta()
    {
        QFETCH(QDateTime, before);
        QFETCH(QByteArray, reply);
        QFETCH(double, delta);
        QFETCH(QTime, contact);
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {reply};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.clock.Set(before);
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.options.Settings().LastDelta, delta);
        QCOMPARE(rig.options.Settings().LastContact, DateValue::FromTime(contact));
        QVERIFY(!DateValue::HasDate(rig.options.Settings().LastContact));
    }

    // Entry 0 refuses, entry 1 answers, entry 2 is never asked.
    void walkStopsAtFirstAnsweringServer()
    {
        StubServer second(QStringLiteral("127.0.0.2"));
        StubServer third(QStringLiteral("127.0.0.3"), second.Port());
        Rig rig({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")},
                second.Port());
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.options.Settings().LastServer, QStringLiteral("127.0.0.2"));
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("127.0.0.2"));
        QCOMPARE(second.connections, 1);
        QCOMPARE(third.connections, 0);
    }

    // A name with an IPv6 address is reached over IPv6, and the record keeps
    // the entry as it is listed.
    void walkOverIPv6()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no IPv6 loopback here");
        const quint16 port = probe.serverPort();
        probe.close();
        StubServer server(QStringLiteral("::1"), port);
        Rig rig({QStringLiteral("::1")}, port);
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(server.connections, 1);
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("::1"));
    }

    // A name is looked up without holding the loop; the record keeps the
    // name as listed, not the address reached.
    void walkByName()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("localhost")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("localhost"));
    }

    // Entries 0 and 1 refuse, entry 2 answers: whether it is reached shows the
    // last index worked out from the count.
    void lastIndexFromCount_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("reached");
        QTest::newRow("3") << "3" << true;
        QTest::newRow("2") << "2" << false;
        // Entries 0 .. d with d <= count - 1: the names the options dialog lists.
        QTest::newRow("2.5: entries 0 and 1, as listed") << "2.5" << false;
        QTest::newRow("3.5: entries 0 to 2") << "3.5" << true;
        QTest::newRow("1.5: entry 0") << "1.5" << false;
        QTest::newRow("0: nothing tried") << "0" << false;
    }
    void lastIndexFromCount()
    {
        QFETCH(QString, count);
        QFETCH(bool, reached);
        StubServer answering(QStringLiteral("127.0.0.3"));
        Rig rig({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")},
                answering.Port(), QStringLiteral("1"), count);
        rig.client->Connect();
        QTRY_VERIFY(!rig.client->Walking());
        QCOMPARE(answering.connections, reached ? 1 : 0);
        QCOMPARE(rig.Recorded(), reached);
    }

    void onlyExactlyOneWalks_data()
    {
        QTest::addColumn<QString>("actAsClient");
        QTest::addColumn<bool>("walks");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("0.5") << "0.5" << false;
    }
    void onlyExactlyOneWalks()
    {
        QFETCH(QString, actAsClient);
        QFETCH(bool, walks);
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port(), actAsClient);
        rig.client->Start(); // start-up
        QTRY_COMPARE(server.connections, walks ? 1 : 0);
        QTRY_VERIFY(!rig.client->Walking());
        rig.steadyMs += 60000;
        rig.client->Connect(); // "Update Now"
        QTRY_COMPARE(server.connections, walks ? 2 : 0);
        QTRY_VERIFY(!rig.client->Walking());
        QCOMPARE(rig.client->TimerInterval(), walks ? 60000.0 : 0.0);
        // The first walk set the clock; the second finds it right.
        QCOMPARE(rig.clock.steps.size(), walks ? 1 : 0);
    }

    // A reply that holds no time is as good as none: nothing is set or
    // recorded, the next entry is asked, and the user hears which server
    // said what.
    void unreadableReplyPassedOver_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("short") << QByteArray("Jul 5 18:49\r\n");
        QTest::newRow("no month") << QByteArray("Tue Foo 15 18:49:24 2026\r\n");
        QTest::newRow("no such date") << QByteArray("Tue Feb 30 18:49:24 2026\r\n");
        QTest::newRow("binary bytes") << QByteArray::fromHex("00 01 ff fe 4a 75 6c 00 20 35 80 7f 0d 0a");
        QTest::newRow("too long") << QByteArray(400, 'x');
        QTest::newRow("a 10 kB line") << QByteArray(10240, '7') + "\r\n";
    }
    void unreadableReplyPassedOver()
    {
        QFETCH(QByteArray, reply);
        StubServer bad(QStringLiteral("127.0.0.1"));
        bad.answers = {reply};
        bad.closeAfterAnswer = false; // the client must close by itself
        Rig rig({QStringLiteral("127.0.0.1")}, bad.Port());
        rig.client->Connect();
        QTRY_COMPARE(bad.closed, 1);
        QTRY_VERIFY(!rig.client->Walking());
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.Recorded());
        QVERIFY(rig.view.calls.isEmpty());
        QCOMPARE(rig.notice.messages.size(), 1);
        QVERIFY2(rig.notice.messages.first().contains(QStringLiteral("127.0.0.1 (unreadable reply)")),
                 qPrintable(rig.notice.messages.first()));

        // With a good server behind it, the same walk is recorded from that one.
        StubServer good(QStringLiteral("127.0.0.2"), bad.Port());
        Rig both({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, bad.Port());
        both.client->Connect();
        QTRY_COMPARE(both.view.calls.size(), 1);
        QCOMPARE(both.Stored(Keys::LastServer), QStringLiteral("127.0.0.2"));
        // The unreadable reply, then (the user asked) what became of the clock.
        QCOMPARE(both.notice.messages.size(), 2);
        QVERIFY(both.notice.messages.first().contains(QStringLiteral("reply of 127.0.0.1 held no date")));
    }

    // Without the clock service, the user hears it in plain words each time
    // they ask ("Update Now"), and nothing is recorded. (Unattended walks
    // tell it once: the reporter's tests.)
    void missingClockServiceToldWhenAsked()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.clock.refuse.result = ClockResult::NotPermitted;
        for (int walk = 1; walk <= 2; ++walk) {
            rig.steadyMs += 60000;
            rig.client->Connect();
            QTRY_COMPARE(server.closed, walk);
            QTRY_VERIFY(!rig.client->Walking());
        }
        QCOMPARE(rig.clock.steps.size(), 2); // one step per walk, refused each time
        QVERIFY(!rig.Recorded());
        QVERIFY(rig.view.calls.isEmpty());
        const QString missing = QStringLiteral("Bellwarden cannot set this computer's clock: its clock "
                                               "service is not installed. Help explains how.");
        QCOMPARE(rig.notice.messages, (QStringList{missing, missing}));
    }

    void splitReplyIsAssembled()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {kGoodReply.left(11)};
        server.closeAfterAnswer = false;
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(server.connections, 1);
        server.peers.first()->flush();
        QTest::qWait(50); // let the first piece arrive on its own
        QVERIFY(rig.client->WaitingForReply());
        QVERIFY(rig.clock.steps.isEmpty());

        server.peers.first()->write(kGoodReply.mid(11));
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().Local(), kServerTime.addMSecs(500));
    }

    // A reply without a line end is whole when the server closes.
    void replyEndedByClose()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {kGoodReply.chopped(2)};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().Local(), kServerTime.addMSecs(500));
    }

    // A tick that finds an accepted contact still silent drops it and walks
    // again from entry 0, but asks that server no sooner than its few
    // seconds allow.
    void silentContactAtTickWalksAgain()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {QByteArray(), kGoodReply};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_VERIFY(rig.client->WaitingForReply());

        rig.steadyMs += SyncClient::PoliteMs - 1;
        rig.client->SocketClient_Timer();
        QTRY_COMPARE(server.closed, 1);
        QCOMPARE(rig.client->CurrentEntry(), 0);
        QVERIFY(rig.polite->active); // held back: connected 3.999 s ago
        QCOMPARE(rig.polite->interval, 1);
        QCOMPARE(server.connections, 1);
        QVERIFY(rig.polite->Fire());
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(server.connections, 2);
        QCOMPARE(rig.clock.steps.size(), 1);
    }

    // An entry that accepts and stays silent is left when its bound runs
    // out, and the same walk goes on to the next entry.
    void silentEntryPassedOverInTheSameWalk()
    {
        StubServer mute(QStringLiteral("127.0.0.1"));
        mute.answers = {QByteArray()};
        StubServer good(QStringLiteral("127.0.0.2"), mute.Port());
        Rig rig({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}, mute.Port(),
                QStringLiteral("1"), QString(), 100);
        QList<SyncRecord> records;
        QObject::connect(rig.client.get(), &SyncClient::WalkEnded,
                         [&records](const SyncRecord &r) { records << r; });
        rig.client->SocketClient_Timer();
        QTRY_COMPARE(records.size(), 1);
        QCOMPARE(mute.closed, 1);
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("127.0.0.2"));
        QCOMPARE(records.first().tried,
                 (QList<TriedEntry>{{QStringLiteral("127.0.0.1"), EntryFate::Mute},
                                    {QStringLiteral("127.0.0.2"), EntryFate::Answered}}));
    }

    // Off at start, switched on later: the first walk configures the socket.
    void clientSwitchedOnLaterWalks()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port(), QStringLiteral("0"));
        rig.client->Start();
        QCOMPARE(rig.client->TimerInterval(), 0.0);
        rig.store.Seed(kIdentity.ExeName, QLatin1String(Keys::ActAsClient), QStringLiteral("1"));
        rig.options.LoadSettings();
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
    }

    // The interval is kept as asked, but ticks come at least a minute apart.
    void timerInterval_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("tick");
        QTest::newRow("1 minute") << "1" << 60000.0 << 60000;
        QTest::newRow("30 minutes") << "30" << 1800000.0 << 1800000;
        QTest::newRow("an eighth of a minute") << "0.125" << 7500.0 << 60000;
    }
    void timerInterval()
    {
        QFETCH(QString, frequency);
        QFETCH(double, interval);
        QFETCH(int, tick);
        Rig rig({}, 13);
        rig.store.Seed(kIdentity.ExeName, QLatin1String(Keys::Frequency), frequency);
        rig.options.LoadSettings();
        rig.client->Start();
        QCOMPARE(rig.client->TimerInterval(), interval);
        QCOMPARE(rig.client->TickMs(), tick);
        QCOMPARE(rig.store.Value(kIdentity.ExeName, QLatin1String(Keys::Frequency)), frequency);
    }
};

QTEST_MAIN(TestSyncClient)
#include "tst_sync_client.moc"

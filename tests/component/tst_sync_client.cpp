// The synchronisation client over loopback: the walk, the reading of the
// reply, the clock and what is recorded, against small daytime servers on
// port 0 and an injected clock.
#include "core/DateValue.h"
#include "core/Options.h"
#include "net/SyncClient.h"
#include "FakeClock.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <optional>

using namespace bw;
using bw::test::FakeClock;
using bw::test::MemoryStore;
using bw::test::RecordingAutoStart;

namespace {

const ProgramIdentity kIdentity{QStringLiteral("bellwarden"), QStringLiteral("/opt/bellwarden")};
const QByteArray kGoodReply("Tue Dec 15 18:49:24 2026\r\n");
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

struct NoticeRecorder final : SyncNotice {
    QStringList titles, messages;
    void ClockNotSet(const QString &title, const QString &message) override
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
    FakeClock clock{QDateTime(QDate(2026, 12, 15), QTime(18, 48, 24))};
    StatusRecorder view;
    NoticeRecorder notice;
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
        client = std::make_unique<SyncClient>(options, clock);
        client->SetRemotePort(port);
        client->SetTimeout(timeout);
        client->SetStatusView(&view);
        client->SetNotice(&notice);
    }
    bool Recorded() const
    {
        return store.Has(kIdentity.ExeName, QLatin1String(Keys::LastDelta)) ||
               store.Has(kIdentity.ExeName, QLatin1String(Keys::LastContact)) ||
               store.Has(kIdentity.ExeName, QLatin1String(Keys::LastServer));
    }
    QString Stored(const char *key) const { return store.Value(kIdentity.ExeName, QLatin1String(key)); }
};

struct SaveInputs final : OptionsInputs {
    int frequency = 1, client = 1;
    int FrequencyValue() const override { return frequency; }
    int ActAsClientValue() const override { return client; }
    int ActAsServerValue() const override { return 0; }
    int ServerCount() const override { return 0; }
    QString ServerText(int) const override { return {}; }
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
        QCOMPARE(rig.clock.steps.first().Local(), QDateTime(QDate(2026, 12, 15), QTime(18, 49, 24, 500)));
        QVERIFY(!rig.clock.steps.first().interactive);
        // Behind by a minute and a half second, moved forward: negative.
        QCOMPARE(DateValue::ParseNumber(rig.Stored(Keys::LastDelta)).value_or(0), -60.5 / 86400.0);
        QCOMPARE(rig.Stored(Keys::LastServer), QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.options.Settings.LastDelta, -60.5 / 86400.0);
        QCOMPARE(rig.options.Settings.LastContact, DateValue::FromTime(QTime(18, 49, 24)));
        QCOMPARE(rig.options.Settings.LastServer, QStringLiteral("127.0.0.1"));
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
        QTest::newRow("clock 30 s ahead")
            << QDateTime(QDate(2026, 12, 15), QTime(18, 49, 54)) << kGoodReply << 29.5 / 86400.0
            << QTime(18, 49, 24);
        QTest::newRow("across midnight, forward")
            << QDateTime(QDate(2026, 12, 15), QTime(23, 59, 58))
            << QByteArray("Wed Dec 16 00:00:02 2026\r\n") << -4.5 / 86400.0 << QTime(0, 0, 2);
        QTest::newRow("across midnight, back")
            << QDateTime(QDate(2026, 12, 16), QTime(0, 0, 2))
            << QByteArray("Tue Dec 15 23:59:58 2026\r\n") << 3.5 / 86400.0
            << QTime(23, 59, 58);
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
        QCOMPARE(rig.options.Settings.LastDelta, delta);
        QCOMPARE(rig.options.Settings.LastContact, DateValue::FromTime(contact));
        QVERIFY(!DateValue::HasDate(rig.options.Settings.LastContact));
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
        QCOMPARE(rig.options.Settings.LastServer, QStringLiteral("127.0.0.2"));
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
        rig.client->Connect(); // "Update Now"
        QTRY_COMPARE(server.connections, walks ? 2 : 0);
        QTRY_VERIFY(!rig.client->Walking());
        QCOMPARE(rig.client->TimerInterval(), walks ? 60000.0 : 0.0);
        // The first walk set the clock; the second finds it right.
        QCOMPARE(rig.clock.steps.size(), walks ? 1 : 0);
    }

    void rejectedReplyTouchesNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("short") << QByteArray("Jul 5 18:49\r\n");
        QTest::newRow("no month") << QByteArray("Tue Foo 15 18:49:24 2026\r\n");
        QTest::newRow("no such date") << QByteArray("Tue Feb 30 18:49:24 2026\r\n");
        QTest::newRow("binary bytes") << QByteArray::fromHex("00 01 ff fe 4a 75 6c 00 20 35 80 7f 0d 0a");
        QTest::newRow("too long") << QByteArray(400, 'x');
    }
    void rejectedReplyTouchesNothing()
    {
        QFETCH(QByteArray, reply);
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {reply};
        server.closeAfterAnswer = false; // the client must close by itself
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(server.closed, 1);
        QVERIFY(!rig.client->WaitingForReply());
        QVERIFY(rig.clock.steps.isEmpty());
        QVERIFY(!rig.Recorded());
        QVERIFY(rig.view.calls.isEmpty());
        QVERIFY(rig.notice.titles.isEmpty());
    }

    void refusedClockRecordsNothingAndTellsOnce()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.clock.refuse.result = ClockResult::NotPermitted;
        for (int walk = 1; walk <= 2; ++walk) {
            rig.client->Connect();
            QTRY_COMPARE(server.closed, walk);
            QTRY_VERIFY(!rig.client->WaitingForReply());
        }
        QCOMPARE(rig.clock.steps.size(), 2); // one step per walk, refused each time
        QVERIFY(!rig.Recorded());
        QVERIFY(rig.view.calls.isEmpty());
        QCOMPARE(rig.notice.titles, QStringList{QStringLiteral("bellwarden Error")});
        QVERIFY(rig.notice.messages.first().contains(QStringLiteral("no right")));
        QVERIFY(rig.notice.messages.first().contains(QStringLiteral("Nothing was recorded")));
        QVERIFY(rig.notice.messages.first().contains(QStringLiteral("sudo cmake --install")));
    }

    void splitReplyIsAssembled()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {QByteArray("Tue Dec 15 ")};
        server.closeAfterAnswer = false;
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(server.connections, 1);
        server.peers.first()->flush();
        QTest::qWait(50); // let the first piece arrive on its own
        QVERIFY(rig.client->WaitingForReply());
        QVERIFY(rig.clock.steps.isEmpty());

        server.peers.first()->write("18:49:24 2026\r\n");
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().Local().time(), QTime(18, 49, 24, 500));
    }

    // A reply without a line end is whole when the server closes.
    void replyEndedByClose()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {QByteArray("Tue Dec 15 9:05:07 2026")};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().Local().time(), QTime(9, 5, 7, 500));
    }

    // A server that accepts and says nothing holds no later walk: the next
    // walk drops the contact and starts again at entry 0.
    void silentServerThenGoodOnNextWalk()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {QByteArray(), kGoodReply};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port());
        rig.client->Connect();
        QTRY_COMPARE(server.connections, 1);
        QTRY_VERIFY(rig.client->WaitingForReply());

        rig.client->SocketClient_Timer();
        QTRY_COMPARE(rig.view.calls.size(), 1);
        QCOMPARE(server.connections, 2);
        QTRY_COMPARE(server.closed, 2);
        QCOMPARE(rig.clock.steps.size(), 1);
        QCOMPARE(rig.clock.steps.first().Local().time(), QTime(18, 49, 24, 500));
    }

    void silentServerIsLeftAfterTimeout()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        server.answers = {QByteArray()};
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port(), QStringLiteral("1"), QString(), 100);
        rig.client->Connect();
        QTRY_VERIFY(rig.client->WaitingForReply());
        QTRY_COMPARE(server.closed, 1);
        QVERIFY(!rig.client->WaitingForReply());
        QVERIFY(!rig.Recorded());
    }

    // Off at start, switched on later: the first walk configures the socket.
    void clientSwitchedOnLaterWalks()
    {
        StubServer server(QStringLiteral("127.0.0.1"));
        Rig rig({QStringLiteral("127.0.0.1")}, server.Port(), QStringLiteral("0"));
        rig.client->Start();
        QCOMPARE(rig.client->TimerInterval(), 0.0);
        rig.options.Settings.ActAsClient = 1;
        rig.client->Connect();
        QTRY_COMPARE(rig.view.calls.size(), 1);
    }

    void timerInterval_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<double>("interval");
        QTest::newRow("1 minute") << "1" << 60000.0;
        QTest::newRow("30 minutes") << "30" << 1800000.0;
    }
    void timerInterval()
    {
        QFETCH(QString, frequency);
        QFETCH(double, interval);
        Rig rig({}, 13);
        rig.store.Seed(kIdentity.ExeName, QLatin1String(Keys::Frequency), frequency);
        rig.options.LoadSettings();
        rig.client->Start();
        QCOMPARE(rig.client->TimerInterval(), interval);
    }

    // A save applies its interval at once, whatever the client switch says.
    void saveUpdatesInterval()
    {
        Rig rig({}, 13, QStringLiteral("0"));
        rig.client->Start();
        QCOMPARE(rig.client->TimerInterval(), 0.0);
        SaveInputs inputs;
        inputs.frequency = 7;
        inputs.client = 0;
        QVERIFY(rig.options.SaveSettings(inputs));
        QCOMPARE(rig.client->TimerInterval(), 420000.0);
        inputs.frequency = 30;
        inputs.client = 1;
        QVERIFY(rig.options.SaveSettings(inputs));
        QCOMPARE(rig.client->TimerInterval(), 1800000.0);
    }
};

QTEST_MAIN(TestSyncClient)
#include "tst_sync_client.moc"

// The one line a start without a display writes to standard error: what the
// listener came to (its words: tst_listener_text) and how the client
// synchronises.
#include "app/StartLine.h"

#include <QtTest>
#include <cerrno>

using namespace bw;

// Checks the client half of HeadlessStartLine's text against a table of settings. QtTest runs
// synchronising() once per row of synchronising_data(), and each row is tried with a serving and a
// failed listener, so the client's words must not depend on the listener's state.
class TestStartLine : public QObject {
    Q_OBJECT
private slots:
    void synchronising_data()
    {
        // Row values must match these column types exactly, hence the f on every number: a plain
        // 3.0 is a double and QtTest would abort.
        QTest::addColumn<float>("client");
        QTest::addColumn<float>("servers");
        QTest::addColumn<float>("frequency");
        QTest::addColumn<QString>("part");
        QTest::newRow("client off") << 0.f << 3.f << 30.f << "client off";
        // A nonzero value is not enough to turn the client on.
        QTest::newRow("client 2 counts as off") << 2.f << 3.f << 30.f << "client off";
        QTest::newRow("no servers") << 1.f << 0.f << 30.f << "client on, but no servers are listed";
        QTest::newRow("one server, every minute")
            << 1.f << 1.f << 1.f << "synchronising from 1 server every minute";
        // The count loses its fraction, 2.5 giving 2, while the interval below keeps its own, 1.5
        // staying 1.5.
        QTest::newRow("2.5 servers walk two")
            << 1.f << 2.5f << 30.f << "synchronising from 2 servers every 30 minutes";
        QTest::newRow("half minutes")
            << 1.f << 3.f << 1.5f << "synchronising from 3 servers every 1.5 minutes";
        QTest::newRow("no interval") << 1.f << 1.f << 0.f
                                     << "synchronising from 1 server at start only (no interval)";
    }
    void synchronising()
    {
        QFETCH(float, client);
        QFETCH(float, servers);
        QFETCH(float, frequency);
        QFETCH(QString, part);
        SettingsRecord s;
        s.ActAsClient = client;
        s.NumberOfServers = servers;
        s.Frequency = frequency;
        QCOMPARE(HeadlessStartLine(QStringLiteral("clock2"), ListenerState::Listening, {}, {}, s),
                 QStringLiteral("clock2: no display; serving port 13; ") + part);
        // A failed bind changes only the listener's words; the client part still follows.
        QCOMPARE(HeadlessStartLine(QStringLiteral("clock2"), ListenerState::NotListening,
                                   SysError{EADDRINUSE, SysOrigin::Bind}, {}, s),
                 QStringLiteral("clock2: no display; not serving port 13 (in use by another program); ") +
                     part);
    }
};

QTEST_GUILESS_MAIN(TestStartLine)
#include "tst_start_line.moc"

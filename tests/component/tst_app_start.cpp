// Start-up run by the application object, without any window: the steps in
// their order, what each step finds already done, and the first walk waiting
// for the event loop so the listener and the tray icon come first.
#include "FakeClock.h"
#include "FakeWalkParts.h"
#include "FloorInstants.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingTrayIcon.h"
#include "app/BellwardenApp.h"

#include <QTcpServer>
#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {

const QString kExe = QStringLiteral("bellwarden");

// Records each step with what it could see of the program at that moment:
// the caption loaded, whether the port is held, whether a walk has begun.
struct RecordingShell final : StartupShell {
    BellwardenApp *app = nullptr;
    FakeResolver *resolver = nullptr;
    QStringList steps;
    int lookupsDuringStart = 0;

    void Note(const QString &step)
    {
        steps << step;
        lookupsDuringStart += int(resolver->requests.size());
    }
    void ShowHostIdentity() override
    {
        Note(QStringLiteral("host identity, caption ") + app->Options().Settings().FormCaption);
    }
    void ShowListenerState(ListenerState state) override
    {
        Note(QStringLiteral("listener %1")
                 .arg(state == ListenerState::Listening         ? "listening"
                          : state == ListenerState::SwitchedOff ? "switched off"
                                                                : "not listening"));
    }
    void ListenFailed() override { Note(QStringLiteral("listen failed")); }
    void SetHelpFile(const QString &file) override { Note(QStringLiteral("help ") + file); }
    void AddTrayIcon() override { Note(QStringLiteral("tray icon")); }
    void HideToTrayAtStart() override { Note(QStringLiteral("hide")); }
};

struct ListHistory final : SyncHistory {
    QStringList lines;
    bool Append(const SyncRecord &record) override
    {
        lines << HistoryLine(record);
        return true;
    }
};

struct ListNotifier final : Notifier {
    QStringList bodies, titles;
    void Notify(const QString &title, const QString &body) override
    {
        titles << title;
        bodies << body;
    }
};

} // namespace

class TestAppStart : public QObject {
    Q_OBJECT
private slots:
    void startSequence_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("listenerSteps");
        QTest::addColumn<bool>("walks");
        QTest::newRow("both on") << "1"
                                 << "1" << false << "listener listening" << true;
        QTest::newRow("server off") << "0"
                                    << "1" << false << "listener switched off" << true;
        QTest::newRow("client off") << "1"
                                    << "0" << false << "listener listening" << false;
        QTest::newRow("port taken: told, then the client half still runs")
            << "1"
            << "1" << true << "listen failed|listener not listening" << true;
    }
    void startSequence()
    {
        QFETCH(QString, server);
        QFETCH(QString, client);
        QFETCH(bool, portTaken);
        QFETCH(QString, listenerSteps);
        QFETCH(bool, walks);

        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        MemoryStore store;
        RecordingAutoStart autostart;
        FakeClock clock(AfterFloor());
        FakeWalk walk;
        for (const auto &[key, value] : {std::pair{"ActAsServer", server},
                                         {"ActAsClient", client},
                                         {"FormCaption", QStringLiteral("Timekeeper")},
                                         {"NumberOfServers", QStringLiteral("1")},
                                         {"Server0", QStringLiteral("time.test")}})
            store.Seed(kExe, QLatin1String(key), value);
        mdlOptions options(store, autostart, ProgramIdentity{kExe, QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        if (portTaken)
            app.SetPorts(holder.serverPort());
        else
            app.SetPorts(0);
        holder.setMaxPendingConnections(1);
        RecordingShell shell;
        shell.app = &app;
        shell.resolver = walk.resolver;

        app.Start(shell);
        QStringList expected{QStringLiteral("host identity, caption Timekeeper")};
        expected << listenerSteps.split(u'|');
        expected << QStringLiteral("help /opt/bw/Bellwarden.hlp") << QStringLiteral("tray icon")
                 << QStringLiteral("hide");
        QCOMPARE(shell.steps, expected);
        // Nothing in start-up waited on a server: no walk has begun yet.
        QCOMPARE(shell.lookupsDuringStart, 0);
        QVERIFY(walk.resolver->requests.isEmpty());
        QCOMPARE(app.Sync().TimerActive(), walks);
        QCOMPARE(app.Server().IsListening(), server == QLatin1String("1") && !portTaken);

        // The event loop runs: the first walk begins at entry 0.
        QCoreApplication::processEvents();
        QCOMPARE(walk.resolver->Names(), walks ? QStringList{"time.test"} : QStringList{});
    }

    // The application object hands each walk's outcome to the tray tip, the
    // history and the notices.
    void outcomesReachTipHistoryAndNotices()
    {
        QLocale::setDefault(QLocale::c());
        MemoryStore store;
        RecordingAutoStart autostart;
        const QDateTime minute = AfterFloor();
        FakeClock clock(minute);
        FakeWalk walk;
        store.Seed(kExe, QStringLiteral("NumberOfServers"), QStringLiteral("1"));
        store.Seed(kExe, QStringLiteral("Server0"), QStringLiteral("time.test"));
        mdlOptions options(store, autostart, ProgramIdentity{kExe, QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        options.LoadSettings();
        RecordingTrayIcon tray;
        ListHistory history;
        ListNotifier notices;
        app.ReportTo(&tray, &notices, &history);

        app.Commands().TimerTick();
        walk.resolver->AnswerLast({QHostAddress(QStringLiteral("192.0.2.1"))});
        walk.connection->Accept();
        walk.connection->Say(QLocale::c()
                                 .toString(minute.addSecs(93), QStringLiteral("ddd MMM dd HH:mm:ss yyyy"))
                                 .toLatin1() +
                             "\r\n");
        const QString at = clock.LocalNow().toString(QStringLiteral("HH:mm"));
        QCOMPARE(
            tray.tip,
            QStringLiteral("Bellwarden\nSynchronised %1 from time.test, moved forward 1 min 34 s").arg(at));

        walk.steadyMs += 60000;
        app.Commands().TimerTick();
        walk.resolver->AnswerLast({});
        QCOMPARE(tray.tip, QStringLiteral("Bellwarden\nNo server answered at %1").arg(at));
        QCOMPARE(history.lines.size(), 2);
        QVERIFY(history.lines[0].contains(QStringLiteral("\ttime.test\t+93.500 s\tset: ")));
        QVERIFY(history.lines[1].endsWith(
            QStringLiteral("no server answered; tried time.test (name not found)")));
        QCOMPARE(notices.bodies.size(), 1);
        QCOMPARE(options.Settings().LastDelta, -93.5 / 86400.0);
    }

    // The tip, the badges and the attention state come from one place and
    // agree: a walk under way names its server, a failed walk calls for
    // attention until a walk succeeds, a walk that asked nobody (the list
    // emptied) changes neither the tip nor the badge, and a server stopped
    // on purpose shows as off without calling for attention.
    void trayTellsOneStory()
    {
        QLocale::setDefault(QLocale::c());
        MemoryStore store;
        RecordingAutoStart autostart;
        const QDateTime minute = AfterFloor();
        FakeClock clock(minute);
        FakeWalk walk;
        for (const auto &[key, value] : {std::pair{"ActAsServer", "1"},
                                         {"ActAsClient", "1"},
                                         {"NumberOfServers", "1"},
                                         {"Server0", "time.test"}})
            store.Seed(kExe, QLatin1String(key), QLatin1String(value));
        mdlOptions options(store, autostart, ProgramIdentity{kExe, QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        // A port free now, which another program takes while the server is stopped.
        quint16 port = 0;
        {
            QTcpServer picker;
            QVERIFY(picker.listen(QHostAddress::AnyIPv4, 0));
            port = picker.serverPort();
        }
        app.SetPorts(port);
        RecordingTrayIcon tray;
        ListHistory history;
        ListNotifier notices;
        app.ReportTo(&tray, &notices, &history);
        RecordingShell shell;
        shell.app = &app;
        shell.resolver = walk.resolver;
        app.Start(shell);
        QCOMPARE(tray.tip, QStringLiteral("Bellwarden\nServing port 13"));
        QVERIFY(!tray.walkFailed && !tray.notListening && !tray.needsAttention);

        const QString at = clock.LocalNow().toString(QStringLiteral("HH:mm"));
        app.Commands().TimerTick();
        QCOMPARE(tray.tip,
                 QStringLiteral("Bellwarden\nSynchronising with time.test\u2026\nServing port 13"));
        walk.resolver->AnswerLast({});
        QCOMPARE(tray.tip, QStringLiteral("Bellwarden\nNo server answered at %1\nServing port 13").arg(at));
        QVERIFY(tray.walkFailed && tray.needsAttention && !tray.notListening);

        walk.steadyMs += 60000;
        app.Commands().TimerTick();
        walk.resolver->AnswerLast({QHostAddress(QStringLiteral("192.0.2.1"))});
        walk.connection->Accept();
        walk.connection->Say(
            QLocale::c().toString(minute, QStringLiteral("ddd MMM dd HH:mm:ss yyyy")).toLatin1() + "\r\n");
        const QString synchronised = tray.tip;
        QVERIFY2(synchronised.startsWith(QStringLiteral("Bellwarden\nSynchronised ")),
                 qPrintable(synchronised));
        QVERIFY(!tray.walkFailed && !tray.needsAttention);

        // The list emptied: "Update Now" asks nobody and keeps what was shown.
        store.Seed(kExe, QStringLiteral("NumberOfServers"), QStringLiteral("0"));
        options.LoadSettings();
        app.Commands().SyncNow();
        QCOMPARE(tray.tip, synchronised);
        QVERIFY(!tray.walkFailed && !tray.needsAttention);

        // Stop: off, not a fault.
        app.Listener().Stop();
        QVERIFY(tray.tip.endsWith(QStringLiteral("\nPort 13 server stopped")));
        QVERIFY(tray.notListening && !tray.needsAttention);
        // Start again on a port another program holds: a fault.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, port));
        QVERIFY(!app.Listener().Listen());
        QVERIFY(tray.tip.endsWith(QStringLiteral("\nNot serving port 13")));
        QVERIFY(tray.notListening && tray.needsAttention);
        // Told in a notice as well, with the cause; a second try that meets
        // the same cause is not told again.
        QCOMPARE(notices.titles.count(QStringLiteral("Port 13 not served")), 1);
        QVERIFY(notices.bodies.contains(QStringLiteral("The port is in use by another program.")));
        QVERIFY(!app.Listener().Listen());
        QCOMPARE(notices.titles.count(QStringLiteral("Port 13 not served")), 1);
    }

    // A save applies its interval to the client's timer at once, whatever
    // the client switch says.
    void saveUpdatesInterval()
    {
        struct Inputs final : OptionsInputs {
            int frequency = 7, client = 0;
            int FrequencyValue() const override { return frequency; }
            int ActAsClientValue() const override { return client; }
            int ActAsServerValue() const override { return 0; }
            int ServerCount() const override { return 0; }
            QString ServerText(int) const override { return {}; }
        } inputs;
        MemoryStore store;
        RecordingAutoStart autostart;
        FakeClock clock(AfterFloor());
        FakeWalk walk;
        mdlOptions options(store, autostart, ProgramIdentity{kExe, QStringLiteral("/opt/bw")});
        BellwardenApp app(options, clock, walk.Parts());
        QVERIFY(options.SaveSettings(inputs));
        QCOMPARE(app.Sync().TimerInterval(), 420000.0);
        inputs.frequency = 30;
        inputs.client = 1;
        QVERIFY(options.SaveSettings(inputs));
        QCOMPARE(app.Sync().TimerInterval(), 1800000.0);
    }
};

QTEST_MAIN(TestAppStart)
#include "tst_app_start.moc"

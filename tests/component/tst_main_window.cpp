// The main window: layout, start-up in its order and with its switches, the
// listener's Start/Stop with a port already taken, the tray menu, and the
// ways the window hides, shows and ends the program.
#include "FakeClock.h"
#include "FixedHostIdentity.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingHelpViewer.h"
#include "RecordingMessageBoxes.h"
#include "RecordingTrayIcon.h"
#include "app/BellwardenApp.h"
#include "core/Options.h"
#include "net/DaytimeServer.h"
#include "net/SyncClient.h"
#include "platform/QtMessageBoxes.h"
#include "ui/OptionsDialogHost.h"
#include "ui/TrayMouse.h"
#include "ui/Twips.h"
#include "ui/frmOptions.h"
#include "ui/frmAbout.h"
#include "ui/frmChimly.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTcpServer>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const QString kExe = QStringLiteral("bellwarden");
const QString kFolder = QStringLiteral("/opt/bellwarden");

// Another synchroniser's word, set by the test.
struct SetTimeService final : TimeService {
    ClockKeeper keeper = ClockKeeper::Us;
    ClockKeeper Keeper() const override { return keeper; }
    bool CanHandOver() const override { return false; }
    void HandOver(std::function<void(bool, const QString &)> done) override { done(false, {}); }
};

// Everything the window needs, with doubles at the edges. The synchronisation
// client walks to `probe`, a listener that never answers, so a walk shows as
// a connection there.
struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    FakeClock clock;
    mdlOptions options{store, autostart, ProgramIdentity{kExe, kFolder}};
    QTcpServer probe;
    BellwardenApp app{options, clock, WalksToProbe()};
    const DaytimeServer &server = app.Server();
    const SyncClient &sync = app.Sync();
    RecordingMessageBoxes boxes;
    RecordingTrayIcon tray;
    RecordingHelpViewer help;
    FixedHostIdentity host;
    QList<QWidget *> optionsOwners;
    std::function<void(QWidget *)> openOptions; // besides recording the owner
    QStringList log;
    std::unique_ptr<frmChimly> window;

    Rig()
    {
        app.SetPorts(0);
        Seed("NumberOfServers", QStringLiteral("1"));
        Seed("Server0", QStringLiteral("127.0.0.1"));
        tray.log = &log;
        boxes.log = &log;
        window = std::make_unique<frmChimly>(options, app.Listener(), app.Commands(), boxes, tray, help,
                                             host, [this](QWidget *owner) {
                                                 optionsOwners << owner;
                                                 if (openOptions)
                                                     openOptions(owner);
                                             });
        window->SetQuitter([this] { log << QStringLiteral("quit"); });
    }
    void Seed(const char *key, const QString &value) { store.Seed(kExe, QLatin1String(key), value); }
    // The walks go to the probe, each entry given half a second; their steady
    // clock stands still.
    SyncParts WalksToProbe()
    {
        probe.listen(QHostAddress::LocalHost, 0);
        SyncParts parts(MonotonicClock([] { return qint64(0); }));
        parts.remotePort = probe.serverPort();
        parts.timeoutMs = 500;
        return parts;
    }

    // Start-up, as the program runs it.
    void Load() { app.Start(*window); }

    // A walk runs on the event loop; it has walked once the probe (which
    // accepts and says nothing) has a connection from it. A walk asked for
    // while one is under way comes after it, once the probe's few seconds
    // since the last connection are up.
    bool Walked()
    {
        if (!QTest::qWaitFor([this] { return probe.hasPendingConnections() || !sync.Walking(); }, 15000))
            return false;
        if (!probe.hasPendingConnections() && !probe.waitForNewConnection(0))
            return false;
        while (QTcpSocket *s = probe.nextPendingConnection())
            delete s;
        return true;
    }

    template <typename T = QWidget> T *Control(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QAction *Entry(const char *name) const
    {
        return window->PopupMenu()->findChild<QAction *>(QLatin1String(name));
    }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
};

// The object name of the widget whose native window `w` is.
QString NameOf(const QWindow *w)
{
    if (!w)
        return QStringLiteral("none");
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == w)
            return top->objectName();
    return QStringLiteral("?");
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void layoutAndTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("enabled");
        const QString optionsTip = QStringLiteral("Set Options For Bellwarden");
        QTest::newRow("lblHostName") << "lblHostName" << QRect(360, 120, 855, 255) << "Host Name:"
                                     << "" << true;
        QTest::newRow("txtHostName") << "txtHostName" << QRect(1440, 120, 3255, 285) << "testhost"
                                     << "" << false;
        QTest::newRow("lblAddress") << "lblAddress" << QRect(240, 480, 1095, 255) << "Host Address:"
                                    << "" << true;
        QTest::newRow("txtAddress") << "txtAddress" << QRect(1440, 480, 3255, 285) << "192.0.2.7"
                                    << "" << false;
        QTest::newRow("cmdHelp") << "cmdHelp" << QRect(480, 1440, 975, 375) << "&Help" << optionsTip
                                 << true;
        QTest::newRow("cmdDisplayOptions")
            << "cmdDisplayOptions" << QRect(1560, 1440, 975, 375) << "&Options" << optionsTip << true;
        QTest::newRow("cmdStart") << "cmdStart" << QRect(2640, 1440, 975, 375) << "&Stop"
                                  << "Stop Server on Port 13" << true;
        QTest::newRow("cmdExit") << "cmdExit" << QRect(3720, 1440, 975, 375) << "&Close"
                                 << "Minimize Bellwarden to System Tray" << true;
    }
    void layoutAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QFETCH(bool, enabled);
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        QWidget *w = rig.Control(name.toLatin1().constData());
        QVERIFY2(w, qPrintable(name));
        const QRect px = TwipsRect(w, twips.x(), twips.y(), twips.width(), twips.height());
        QCOMPARE(w->y(), px.y());
        QCOMPARE(w->height(), px.height());
        QCOMPARE(w->geometry().right(), px.right());
        if (auto *l = qobject_cast<QLabel *>(w)) {
            // Right-aligned captions may reach further left, never cut.
            QVERIFY(l->x() <= px.x());
            QVERIFY(l->x() >= 0);
            QVERIFY2(l->sizeHint().width() <= l->width(), "caption cut off");
            QVERIFY(l->alignment() & Qt::AlignRight);
            QCOMPARE(l->text(), text);
        } else {
            QCOMPARE(w->x(), px.x());
            if (auto *t = qobject_cast<QLineEdit *>(w))
                QCOMPARE(t->text(), text);
            else
                QCOMPARE(qobject_cast<QPushButton *>(w)->text(), text);
        }
        QCOMPARE(w->toolTip(), tooltip);
        QCOMPARE(w->isEnabled(), enabled);
    }

    void windowAfterStartup()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        frmChimly &w = *rig.window;
        rig.Load();
        QCOMPARE(w.size(), QSize(Twips(&w, 4920), Twips(&w, 1875)));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        // A tool window: no taskbar button while the tray carries the program.
        QCOMPARE(w.windowType(), Qt::Tool);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.windowTitle(), QStringLiteral("Bellwarden (Listening)"));
        QVERIFY(!w.isVisible());
        QVERIFY(rig.tray.shown);
        QCOMPARE(rig.tray.tip, QStringLiteral("Bellwarden"));
        QVERIFY(!rig.tray.icon.isNull());
        QCOMPARE(w.HelpFile(), QStringLiteral("/opt/bellwarden/Bellwarden.hlp"));
        QVERIFY(rig.boxes.shown.isEmpty());
        QVERIFY(rig.server.IsListening());

        // No default button; Tab goes round Options, Start/Stop, Close and Help.
        QStringList cycle;
        QWidget *at = rig.Control("cmdDisplayOptions");
        do {
            if (at->isEnabled() && (at->focusPolicy() & Qt::TabFocus) && at != &w)
                cycle << at->objectName();
            at = at->nextInFocusChain();
        } while (at != rig.Control("cmdDisplayOptions"));
        QCOMPARE(cycle, QStringList({"cmdDisplayOptions", "cmdStart", "cmdExit", "cmdHelp"}));
        for (QPushButton *b : w.findChildren<QPushButton *>())
            QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    }

    void popupMenu()
    {
        Rig rig;
        QMenu *menu = rig.window->PopupMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("mnuPopper"));
        QCOMPARE(menu->title(), QStringLiteral("Pop Up"));
        QStringList entries;
        for (QAction *a : menu->actions())
            entries << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(entries,
                 QStringList({"mnuPopperServer=&Server Manager", "mnuPopperOptions=Server &Options",
                              "mnuPopperUpdateNow=&Update Now", "mnuPopperAbout=&About Bellwarden",
                              "mnuPopperHelp=&Help", "mnuPopperBreak=-", "mnuPopperExit=E&xit"}));
        QVERIFY(!menu->defaultAction());
        for (QAction *a : menu->actions())
            QVERIFY(a->isEnabled());
    }

    void startupSwitches_data()
    {
        QTest::addColumn<QString>("server");  // stored ActAsServer; null: absent
        QTest::addColumn<QString>("client");  // stored ActAsClient; null: absent
        QTest::addColumn<QString>("caption"); // stored FormCaption; null: absent
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<bool>("walk");
        const QString none;
        QTest::newRow("fresh store") << none << none << none << "Bellwarden (Listening)"
                                     << "&Stop" << true << true;
        QTest::newRow("both off") << "0"
                                  << "0" << none << "Bellwarden"
                                  << "&Start" << false << false;
        QTest::newRow("server 0.5 counts as on") << "0.5"
                                                 << "0" << none << "Bellwarden (Listening)"
                                                 << "&Stop" << true << false;
        QTest::newRow("server -1 counts as on") << "-1"
                                                << "0" << none << "Bellwarden (Listening)"
                                                << "&Stop" << true << false;
        QTest::newRow("client 1 only") << "0"
                                       << "1" << none << "Bellwarden"
                                       << "&Start" << false << true;
        QTest::newRow("client -1 is off") << "0"
                                          << "-1" << none << "Bellwarden"
                                          << "&Start" << false << false;
        QTest::newRow("client 2 is off") << "0"
                                         << "2" << none << "Bellwarden"
                                         << "&Start" << false << false;
        QTest::newRow("empty caption: bare suffix") << "1"
                                                    << "0"
                                                    << ""
                                                    << " (Listening)"
                                                    << "&Stop" << true << false;
        QTest::newRow("own caption") << "1"
                                     << "0"
                                     << "Timekeeper"
                                     << "Timekeeper (Listening)"
                                     << "&Stop" << true << false;
        QTest::newRow("own caption, server off") << "0"
                                                 << "0"
                                                 << "Timekeeper"
                                                 << "Timekeeper"
                                                 << "&Start" << false << false;
    }
    void startupSwitches()
    {
        QFETCH(QString, server);
        QFETCH(QString, client);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(bool, listening);
        QFETCH(bool, walk);
        Rig rig;
        if (!server.isNull())
            rig.Seed("ActAsServer", server);
        if (!client.isNull())
            rig.Seed("ActAsClient", client);
        if (!caption.isNull())
            rig.Seed("FormCaption", caption);
        rig.Load();

        QCOMPARE(rig.window->windowTitle(), title);
        QCOMPARE(rig.Button("cmdStart")->text(), button);
        // Switched off at start: the button cannot bring the listener back this run.
        QCOMPARE(rig.Button("cmdStart")->isEnabled(), listening);
        QCOMPARE(rig.server.IsListening(), listening);
        QCOMPARE(rig.Walked(), walk);
        // Start-up goes to its end whatever the switches say.
        QVERIFY(rig.tray.shown);
        QVERIFY(!rig.window->isVisible());
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    void portTakenThenFreed()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
        const quint16 port = holder.serverPort();
        Rig rig;
        rig.app.SetPorts(port);
        QStringList titlesWhileBoxOpen;
        rig.boxes.onShow = [&](const RecordingMessageBoxes::Box &) {
            titlesWhileBoxOpen << rig.window->windowTitle();
        };
        rig.Load();

        const QString message =
            QStringLiteral("Unable to listen on port %1\nThe port is in use by another program.").arg(port);
        QCOMPARE(rig.boxes.shown.size(), 1);
        const auto &box = rig.boxes.shown.first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QStringLiteral("Failure!"));
        QCOMPARE(box.icon, BoxIcon::Critical);
        QCOMPARE(box.buttons, BoxButtons::Ok);
        QCOMPARE(box.owner, rig.window.get());
        // The box comes first, then the window shows the outcome.
        QVERIFY(!titlesWhileBoxOpen.first().endsWith(QStringLiteral("(Not Listening)")));
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("Bellwarden (Not Listening)"));
        QCOMPARE(rig.Button("cmdStart")->text(), QStringLiteral("&Start"));
        QVERIFY(rig.Button("cmdStart")->isEnabled());
        // Start-up went on: the client half, the icon, the hidden window.
        QVERIFY(rig.Walked());
        QVERIFY(rig.tray.shown);
        QVERIFY(!rig.window->isVisible());

        // Pressed again while the port is still taken: the same box again.
        rig.Button("cmdStart")->click();
        QCOMPARE(rig.boxes.shown.size(), 2);
        QCOMPARE(rig.boxes.shown.last().text, message);
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("Bellwarden (Not Listening)"));

        // Freed: Start listens on the same port, Stop closes it.
        holder.close();
        rig.Button("cmdStart")->click();
        QCOMPARE(rig.boxes.shown.size(), 2);
        QVERIFY(rig.server.IsListening());
        QCOMPARE(rig.server.LocalPort(), port);
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("Bellwarden (Listening)"));
        QCOMPARE(rig.Button("cmdStart")->text(), QStringLiteral("&Stop"));
        QCOMPARE(rig.Button("cmdStart")->toolTip(), QStringLiteral("Stop Server on Port 13"));
        rig.Button("cmdStart")->click();
        QVERIFY(!rig.server.IsListening());
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("Bellwarden (Not Listening)"));
        QCOMPARE(rig.Button("cmdStart")->text(), QStringLiteral("&Start"));
        QCOMPARE(rig.Button("cmdStart")->toolTip(), QStringLiteral("Start Server on Port 13"));
        QCOMPARE(rig.boxes.shown.size(), 2);
    }

    // The window opens the menu for exactly the reports the tray's rule says
    // open it (its table is tst_tray_mouse's), and shows only the menu.
    void trayPressesOpenTheMenuAlone()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        for (const int message :
             {TrayMessage::MouseMove, TrayMessage::LeftButtonDown, TrayMessage::LeftButtonUp,
              TrayMessage::LeftButtonDoubleClick, TrayMessage::RightButtonDown}) {
            rig.tray.Press(message);
            QCOMPARE(rig.window->PopupMenu()->isVisible(),
                     ActionForMessage(message) == TrayAction::OpenMenu);
            QVERIFY(!rig.window->isVisible());
            rig.window->PopupMenu()->hide();
        }
    }

    void serverManagerShowsAndCloseHides()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        const QString title = rig.window->windowTitle();
        rig.Entry("mnuPopperServer")->trigger();
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.window->windowTitle(), title);
        QCOMPARE(rig.Control<QLineEdit>("txtHostName")->text(), QStringLiteral("testhost"));
        QCOMPARE(rig.Control<QLineEdit>("txtAddress")->text(), QStringLiteral("192.0.2.7"));

        rig.Button("cmdExit")->click();
        QVERIFY(!rig.window->isVisible());
        QVERIFY(rig.tray.shown);
        QVERIFY(!rig.log.contains(QStringLiteral("quit")));

        rig.Entry("mnuPopperServer")->trigger(); // and back again
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.window->windowTitle(), title);
    }

    void endingTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Exit, window hidden") << "exit";
        QTest::newRow("Exit, window shown") << "exit shown";
        QTest::newRow("title-bar close") << "close box";
    }
    void endingTheProgram()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        if (how != QLatin1String("exit"))
            rig.window->show();
        if (how == QLatin1String("close box"))
            QVERIFY(rig.window->close());
        else
            rig.Entry("mnuPopperExit")->trigger();
        // The icon goes first, then the program; no message on the way.
        QCOMPARE(rig.log, QStringList({"tray add", "tray remove", "quit"}));
        QVERIFY(!rig.tray.shown);
        QVERIFY(!rig.window->isVisible());
        // A late click on the (gone) icon opens nothing.
        rig.tray.Press(513);
        QVERIFY(!rig.window->PopupMenu()->isVisible());
    }

    void optionsAndHelpFromButtonAndMenu()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        // Hidden window: the menu entries.
        rig.Entry("mnuPopperOptions")->trigger();
        rig.Entry("mnuPopperHelp")->trigger();
        // Shown window: the buttons.
        rig.window->show();
        rig.Button("cmdDisplayOptions")->click();
        rig.Button("cmdHelp")->click();
        QCOMPARE(rig.optionsOwners, QList<QWidget *>({rig.window.get(), rig.window.get()}));
        // F1 opens the file start-up named.
        auto *f1 = rig.window->findChild<QShortcut *>(QStringLiteral("helpKey"));
        QVERIFY(f1);
        QCOMPARE(f1->key(), QKeySequence(QKeySequence::HelpContents));
        emit f1->activated();
        const QString file = QStringLiteral("/opt/bellwarden/Bellwarden.hlp");
        QCOMPARE(rig.help.files, QStringList({file, file, file}));
        // In a window modal to it, too: the About box.
        rig.window->ShowAbout();
        auto *about = rig.window->findChild<QDialog *>(QStringLiteral("frmAbout"));
        QVERIFY(about);
        QTest::keyClick(about, Qt::Key_F1);
        QCOMPARE(rig.help.files.size(), 4);
        about->close();
    }

    void updateNowAndTimerWalk()
    {
        Rig rig;
        rig.Load();
        QVERIFY(rig.Walked()); // the first walk at start
        rig.Entry("mnuPopperUpdateNow")->trigger();
        QVERIFY(rig.Walked());
        rig.window->SocketClient_Timer();
        QVERIFY(rig.Walked());
    }

    // While another service keeps the clock, Update Now asks first; either
    // answer walks (the walk changes the clock only on Ok). Otherwise it
    // asks nothing.
    void updateNowAsksWhileAnotherServiceKeepsTheClock()
    {
        Rig rig;
        SetTimeService service;
        service.keeper = ClockKeeper::SystemService;
        rig.app.WatchTimeService(service);
        rig.Load();
        QVERIFY(rig.Walked());
        rig.boxes.answer = BoxAnswer::Cancel;
        rig.Entry("mnuPopperUpdateNow")->trigger();
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown.last().buttons, BoxButtons::OkCancel);
        QVERIFY2(rig.boxes.shown.last().text.contains(QStringLiteral("time service keeps")),
                 qPrintable(rig.boxes.shown.last().text));
        QVERIFY(rig.Walked());
        service.keeper = ClockKeeper::Us;
        rig.Entry("mnuPopperUpdateNow")->trigger();
        QVERIFY(rig.Walked());
        QCOMPARE(rig.boxes.shown.size(), 1);
    }

    void aboutIsModalOwnedAndRebuilt()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.Load();
        QStringList seen;
        for (int i = 0; i < 2; ++i) {
            // The command returns with the box open, modal to the main window.
            rig.Entry("mnuPopperAbout")->trigger();
            auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget());
            QVERIFY(about);
            seen << about->windowTitle() + u'|' +
                    (about->parentWidget() == rig.window.get() ? "owned" : "not owned") + u'|' +
                    about->findChild<QLabel *>(QStringLiteral("lblVersion"))->text() + u'|' +
                    (about->windowModality() == Qt::WindowModal ? "window-modal" : "other modality");
            QTest::keyClick(about, Qt::Key_Escape);
            QVERIFY(!about->isVisible());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!rig.window->findChild<frmAbout *>()); // nothing left behind
        }
        const QString once = QStringLiteral("About Bellwarden|owned|Version 2.1.0|window-modal");
        QCOMPARE(seen, QStringList({once, once}));
    }

    // Windows that block others, opened one over the other from the tray
    // menu, the options dialog and the program's own boxes, in the orders a
    // user can reach: each is owned by the one it opened over (so the window
    // manager keeps it on top), the keyboard reaches only the one on top,
    // and Escape closes them one by one from the top (all but the server
    // editor, which has no cancel button).
    void aBlockingWindowStaysAboveWhatItBlocks_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("About over Options") << QStringList{"options", "about"};
        QTest::newRow("Options over About") << QStringList{"about", "options"};
        QTest::newRow("a box over Options") << QStringList{"options", "box"};
        QTest::newRow("About over the server editor") << QStringList{"options", "editor", "about"};
        QTest::newRow("a box over About over Options") << QStringList{"options", "about", "box"};
    }
    void aBlockingWindowStaysAboveWhatItBlocks()
    {
        QFETCH(QStringList, steps);
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        OptionsDialogHost optionsHost(rig.options, rig.boxes);
        rig.openOptions = [&](QWidget *owner) { optionsHost.ShowModal(owner); };
        rig.Load();
        QtMessageBoxes boxes;
        QList<QPointer<QWidget>> opened;
        QStringList owners, keys;
        // A window closed may be gone at once.
        const auto open = [](const QPointer<QWidget> &w) { return w && w->isVisible(); };
        const auto EscapeAt = [&](qsizetype k) {
            if (!open(opened.value(k)))
                return;
            const QString name = opened[k]->objectName();
            QTest::keyClick(opened[k]->windowHandle(), Qt::Key_Escape);
            keys << name + (open(opened[k]) ? QStringLiteral(" stays") : QStringLiteral(" closes"));
            if (open(opened[k])) // the server editor takes no Escape
                opened[k]->close();
        };
        std::function<void(qsizetype)> run = [&](qsizetype i) {
            if (i < steps.size()) {
                const QString &step = steps[i];
                if (step == u"box" || step == u"editor") { // these wait in a loop of their own
                    // Once it is up (the click may pass through the loop before).
                    auto *wait = new QTimer(rig.window.get());
                    QWidget *below = QApplication::activeModalWidget();
                    QObject::connect(wait, &QTimer::timeout, [&, i, wait, below] {
                        if (QApplication::activeModalWidget() == below)
                            return;
                        wait->deleteLater();
                        wait->stop();
                        opened << QApplication::activeModalWidget();
                        run(i + 1);
                    });
                    wait->start(0);
                    if (step == u"box")
                        boxes.Show(rig.window.get(), QStringLiteral("Port 13 is taken."),
                                   QStringLiteral("Failure!"), BoxIcon::Critical, BoxButtons::Ok);
                    else
                        QTest::mouseClick(optionsHost.Dialog()->cmdAddServer, Qt::LeftButton);
                    return;
                }
                rig.Entry(step == u"options" ? "mnuPopperOptions" : "mnuPopperAbout")->trigger();
                opened << QApplication::activeModalWidget();
                run(i + 1);
                return;
            }
            // All open: who owns whom, then the keys.
            for (const QPointer<QWidget> &w : opened)
                owners << (w ? w->objectName() + QStringLiteral(" over ") +
                                   NameOf(w->windowHandle()->transientParent())
                             : QStringLiteral("not open"));
            if (opened.size() > 1) {
                // The bottom one activated (a click on it): the top one has the keys.
                opened.first()->activateWindow();
                const bool toTop =
                    QTest::qWaitFor([&] { return QApplication::activeWindow() == opened.last(); }, 2000);
                keys << (toTop ? QStringLiteral("keys to the top") : QStringLiteral("keys elsewhere"));
                QTest::keyClick(opened.first()->windowHandle(), Qt::Key_Escape);
                keys << (open(opened.first()) ? QStringLiteral("bottom blocked")
                                              : QStringLiteral("bottom closed"));
            }
            // From the top down to the first that waits in a loop of its own:
            // what lies beneath closes once that loop has ended.
            for (qsizetype k = opened.size() - 1; k >= 0; --k) {
                EscapeAt(k);
                if (steps[k] == u"box" || steps[k] == u"editor")
                    break;
            }
        };
        run(0);
        for (qsizetype k = opened.size() - 1; k >= 0; --k)
            EscapeAt(k);

        QStringList wantOwners,
            wantKeys{QStringLiteral("keys to the top"), QStringLiteral("bottom blocked")};
        const auto name = [](const QString &step) {
            return step == u"options" ? QStringLiteral("frmOptions")
                : step == u"about"    ? QStringLiteral("frmAbout")
                : step == u"box"      ? QStringLiteral("messageBox")
                                      : QStringLiteral("frmAddServer");
        };
        for (qsizetype i = 0; i < steps.size(); ++i)
            wantOwners << name(steps[i]) + QStringLiteral(" over ") +
                    (i ? name(steps[i - 1]) : QStringLiteral("frmChimly"));
        for (qsizetype i = steps.size() - 1; i >= 0; --i)
            wantKeys << name(steps[i]) +
                    (steps[i] == u"editor" ? QStringLiteral(" stays") : QStringLiteral(" closes"));
        QCOMPARE(owners, wantOwners);
        QCOMPARE(keys, wantKeys);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // A dialog open on the main window blocks that window only: the tray
    // menu still takes a click, so Exit and Update Now stay in reach.
    void trayMenuWorksWhileADialogIsOpen()
    {
        Rig rig;
        rig.Load();
        QVERIFY(rig.Walked());
        rig.window->show();
        rig.Entry("mnuPopperAbout")->trigger();
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);

        rig.tray.Press(513); // left button pressed
        QMenu *menu = rig.window->PopupMenu();
        QVERIFY(menu->isVisible());
        QAction *update = rig.Entry("mnuPopperUpdateNow");
        QSignalSpy triggered(update, &QAction::triggered);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(update).center());
        QCOMPARE(triggered.size(), 1);
        QVERIFY(rig.Walked());
        QVERIFY(about->isVisible());   // the box stays open meanwhile
        QCOMPARE(rig.tray.menu, menu); // and the tray has the menu to show itself
        about->close();
    }

    void withoutTrayTheWindowStays()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.tray.available = false;
        rig.Load();
        QVERIFY(rig.window->isVisible());
        QVERIFY(rig.window->windowType() != Qt::Tool); // a taskbar button to come back by
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown.first().icon, BoxIcon::Information);
        QVERIFY(rig.boxes.shown.first().text.contains(QStringLiteral("notification area")));

        // Close must not strand the window where nobody can reach it.
        rig.Button("cmdExit")->click();
        QVERIFY(rig.window->isMinimized() || rig.window->isVisible());
        QVERIFY(!rig.log.contains(QStringLiteral("quit")));
        QCOMPARE(rig.boxes.shown.size(), 1); // said once
        rig.Entry("mnuPopperExit")->trigger();
        QVERIFY(rig.log.endsWith(QStringLiteral("quit")));
    }

    // No display at all: nothing to show and nobody to tell but standard
    // error, which start-up of the program has already done.
    void headlessWithoutTrayStaysHidden()
    {
        Rig rig;
        rig.Seed("ActAsClient", QStringLiteral("0"));
        rig.tray.available = false;
        rig.window->SetHeadless(true);
        rig.Load();
        QVERIFY(!rig.window->isVisible());
        QVERIFY(rig.boxes.shown.isEmpty());
        QVERIFY(rig.server.IsListening()); // still serving
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"

// The tray as a StatusNotifierItem, on a private bus of the test's own (a
// dbus-daemon with no service files), with a stand-in watcher and the test
// playing the tray host: the item registers, its status and icon follow the
// badges, its menu goes out over DBusMenu with the program's captions, and
// the host's presses reach the program as the mouse messages Qt's icon sends.
#include "platform/DBusMenuExporter.h"
#include "PrivateSessionBus.h"
#include "platform/QtTrayIcon.h"
#include "platform/SniTrayIcon.h"
#include "ui/AlarmClockIcon.h"
#include "ui/TrayMouse.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMenu>
#include <QProcess>
#include <QtTest>

using namespace bw;

namespace {

// The desktop's StatusNotifierWatcher, as far as an item needs it.
class FakeWatcher final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;   // what each registration named
    QStringList senders; // who sent it
public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        items << service;
        senders << message().service();
    }
};

// What the host hears from the item.
class SignalLog final : public QObject {
    Q_OBJECT
public:
    QStringList statuses;
    int icons = 0;
    int layouts = 0;
public slots:
    void NewStatus(const QString &status) { statuses << status; }
    void NewIcon() { ++icons; }
    void LayoutUpdated(uint, int) { ++layouts; }
};

const QString kItemIface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuIface = QStringLiteral("com.canonical.dbusmenu");

// Every label of a layout, depth first, separators as "--".
void Labels(const DBusMenuLayoutItem &item, QStringList &out)
{
    for (const DBusMenuLayoutItem &child : item.children) {
        if (child.properties.value("type").toString() == QLatin1String("separator"))
            out << QStringLiteral("--");
        else
            out << child.properties.value("label").toString();
        Labels(child, out);
    }
}

const DBusMenuLayoutItem *Find(const DBusMenuLayoutItem &item, const QString &label)
{
    for (const DBusMenuLayoutItem &child : item.children) {
        if (child.properties.value("label").toString() == label)
            return &child;
        if (const DBusMenuLayoutItem *found = Find(child, label))
            return found;
    }
    return nullptr;
}

} // namespace

class TestSniTray : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    test::PrivateSessionBus bus_;
    QString address_;
    QDBusConnection app_{QString()};
    QDBusConnection host_{QString()};
    QDBusConnection watcherBus_{QString()};
    FakeWatcher watcher_;

    // A call as the host makes it; the item answers from this thread's loop.
    QDBusMessage Call(const QString &service, const QString &path, const QString &iface,
                      const QString &method, const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
        m.setArguments(args);
        return host_.call(m, QDBus::BlockWithGui);
    }
    QVariant Property(const SniTrayIcon &tray, const QString &name)
    {
        const QDBusMessage reply = Call(tray.ServiceName(), SniTrayIcon::ItemPath,
                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {kItemIface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("error: ") + reply.errorMessage();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    SniPixmaps Pixmaps(const SniTrayIcon &tray, const QString &name)
    {
        return qdbus_cast<SniPixmaps>(Property(tray, name));
    }
    DBusMenuLayoutItem Layout(const SniTrayIcon &tray, uint *revision = nullptr)
    {
        const QDBusMessage reply = Call(tray.ServiceName(), SniTrayIcon::MenuPath, kMenuIface,
                                        QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (revision)
            *revision = reply.arguments().value(0).toUInt();
        return qdbus_cast<DBusMenuLayoutItem>(reply.arguments().value(1));
    }

private slots:
    void initTestCase()
    {
        BW_START_PRIVATE_SESSION_BUS(bus_, dir_, address_);
        app_ = QDBusConnection::connectToBus(address_, QStringLiteral("app"));
        host_ = QDBusConnection::connectToBus(address_, QStringLiteral("host"));
        watcherBus_ = QDBusConnection::connectToBus(address_, QStringLiteral("watcher"));
        QVERIFY(app_.isConnected() && host_.isConnected() && watcherBus_.isConnected());
        SniTrayIcon::WatcherPresent(app_); // types known before the host decodes anything
        DBusMenuExporter::RegisterTypes();
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();

        // A desktop theme that has the program's icon.
        const QString theme = dir_.path() + "/icons/bwtest";
        QVERIFY(QDir().mkpath(theme + "/48x48/apps"));
        QFile index(theme + "/index.theme");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=bwtest\nDirectories=48x48/apps\n\n"
                    "[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        QImage dot(48, 48, QImage::Format_ARGB32);
        dot.fill(Qt::blue);
        QVERIFY(dot.save(theme + "/48x48/apps/bellwarden.png"));
        QIcon::setThemeSearchPaths({dir_.path() + "/icons"});
        QIcon::setThemeName(QStringLiteral("bwtest"));
        QVERIFY(QIcon::hasThemeIcon(QStringLiteral("bellwarden")));
    }

    void cleanupTestCase()
    {
        for (const char *name : {"app", "host", "watcher"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        bus_.Stop();
    }

    // The watcher comes and goes; the item is on the bus while shown, and a
    // watcher that (re)starts hears of it again.
    void registersWithTheWatcher()
    {
        QVERIFY(!SniTrayIcon::WatcherPresent(app_));
        QVERIFY(watcherBus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher_,
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(watcherBus_.registerService(SniTrayIcon::WatcherService));
        QVERIFY(SniTrayIcon::WatcherPresent(app_));

        SniTrayIcon tray(app_);
        QVERIFY(tray.IsAvailable());
        QVERIFY(!tray.IsShown());
        watcher_.items.clear();
        watcher_.senders.clear();
        tray.Add(QIcon(), QStringLiteral("Bellwarden\nListening on port 13"));
        QVERIFY(tray.IsShown());
        QTRY_COMPARE(watcher_.items, QStringList{tray.ServiceName()});
        QCOMPARE(watcher_.senders, QStringList{app_.baseService()});
        QCOMPARE(app_.interface()->serviceOwner(tray.ServiceName()).value(), app_.baseService());

        QCOMPARE(Property(tray, "Id").toString(), QStringLiteral("bellwarden"));
        QCOMPARE(Property(tray, "Category").toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(Property(tray, "ItemIsMenu").toBool(), false);
        // No menu handed over yet: the path that means none.
        QCOMPARE(Property(tray, "Menu").value<QDBusObjectPath>().path(), QStringLiteral("/NO_DBUSMENU"));
        const SniToolTip tip = qdbus_cast<SniToolTip>(Property(tray, "ToolTip"));
        QCOMPARE(tip.title, QStringLiteral("Bellwarden"));
        QCOMPARE(tip.text, QStringLiteral("Listening on port 13"));

        // The panel restarts: its new watcher is told again.
        QVERIFY(watcherBus_.unregisterService(SniTrayIcon::WatcherService));
        QVERIFY(watcherBus_.registerService(SniTrayIcon::WatcherService));
        QTRY_COMPARE(watcher_.items.size(), 2);
        QCOMPARE(watcher_.items.last(), tray.ServiceName());

        // Removed: the name goes, which is how the watcher drops the item.
        const QString name = tray.ServiceName();
        tray.Remove();
        QVERIFY(!tray.IsShown());
        QVERIFY(!app_.interface()->isServiceRegistered(name).value());
    }

    // Status, icon name and pictures for each combination of badges, each
    // reached from the plain icon and left again. A server stopped on
    // purpose wears its badge but calls nobody: the status stays Active.
    void attentionFollowsTheBadges_data()
    {
        QTest::addColumn<bool>("walkFailed");
        QTest::addColumn<bool>("notListening");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("walk failed") << true << false << true
                                     << "Bellwarden: the last synchronisation failed";
        QTest::newRow("listen failed")
            << false << true << true << "Bellwarden: the time server could not listen on port 13";
        QTest::newRow("both") << true << true << true
                              << "Bellwarden: the last synchronisation failed, and port 13 is not served";
        QTest::newRow("server stopped")
            << false << true << false << "Bellwarden: the time server is stopped";
    }
    void attentionFollowsTheBadges()
    {
        QFETCH(bool, walkFailed);
        QFETCH(bool, notListening);
        QFETCH(bool, attention);
        QFETCH(QString, spoken);
        SniTrayIcon tray(app_);
        tray.SetSymbolic(false);
        tray.Add(TrayClockIcon({}), QStringLiteral("Bellwarden"));
        SignalLog log;
        QVERIFY(host_.connect(tray.ServiceName(), SniTrayIcon::ItemPath, kItemIface, "NewStatus", &log,
                              SLOT(NewStatus(QString))));
        QVERIFY(host_.connect(tray.ServiceName(), SniTrayIcon::ItemPath, kItemIface, "NewIcon", &log,
                              SLOT(NewIcon())));

        // Plain: the theme's icon by name, the built-in drawing beside it.
        QCOMPARE(Property(tray, "Status").toString(), QStringLiteral("Active"));
        QCOMPARE(Property(tray, "IconName").toString(), QStringLiteral("bellwarden"));
        const SniPixmaps plain = Pixmaps(tray, "IconPixmap");
        QVERIFY(!plain.isEmpty());
        for (const SniPixmap &p : plain)
            QCOMPARE(p.argb.size(), qsizetype(p.width) * p.height * 4);
        QVERIFY(Pixmaps(tray, "AttentionIconPixmap").isEmpty());
        // A screen reader hears what the picture shows.
        QCOMPARE(Property(tray, "IconAccessibleDesc").toString(), QStringLiteral("Bellwarden is running"));
        QCOMPARE(Property(tray, "AttentionAccessibleDesc").toString(), QString());

        // The same state again says nothing.
        tray.SetAttention(false, false, false);
        tray.SetAttention(walkFailed, notListening, attention);
        QTRY_VERIFY(log.icons >= 1);
        const QString status = attention ? QStringLiteral("NeedsAttention") : QStringLiteral("Active");
        if (attention)
            QTRY_COMPARE(log.statuses, QStringList{status});
        else
            QCOMPARE(log.statuses, QStringList{});
        QCOMPARE(Property(tray, "Status").toString(), status);
        // No name, or a host that finds it never shows the badge.
        QCOMPARE(Property(tray, "IconName").toString(), QString());
        const SniPixmaps badged = Pixmaps(tray, "IconPixmap");
        QCOMPARE(badged.size(), plain.size());
        QCOMPARE(badged.first().width, plain.first().width);
        QVERIFY(badged.first().argb != plain.first().argb);
        const SniPixmaps attentionPixmaps = Pixmaps(tray, "AttentionIconPixmap");
        QCOMPARE(attentionPixmaps.size(), badged.size());
        QCOMPARE(attentionPixmaps.first().argb, badged.first().argb);
        QCOMPARE(Property(tray, "IconAccessibleDesc").toString(), spoken);
        QCOMPARE(Property(tray, "AttentionAccessibleDesc").toString(), spoken);

        // Still needing attention for another reason: no new status.
        if (attention)
            tray.SetAttention(!walkFailed || notListening, !notListening || walkFailed, true);
        tray.SetAttention(false, false, false);
        QTRY_COMPARE(Property(tray, "IconName").toString(), QStringLiteral("bellwarden"));
        QTRY_COMPARE(log.statuses, attention ? (QStringList{"NeedsAttention", "Active"}) : QStringList{});
        QCOMPARE(Property(tray, "Status").toString(), QStringLiteral("Active"));
        QCOMPARE(Pixmaps(tray, "IconPixmap").first().argb, plain.first().argb);
        QCOMPARE(Property(tray, "IconAccessibleDesc").toString(), QStringLiteral("Bellwarden is running"));
    }

    void symbolicPanels_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("GNOME") << "GNOME" << true;
        QTest::newRow("a distribution's GNOME") << "ubuntu:GNOME" << true;
        QTest::newRow("GNOME Classic") << "GNOME-Classic:GNOME" << true;
        QTest::newRow("lower case") << "gnome" << true;
        QTest::newRow("Plasma") << "KDE" << false;
        QTest::newRow("Xfce") << "XFCE" << false;
        QTest::newRow("a name that only contains it") << "GNOME-Flashback-ish" << false;
        QTest::newRow("none") << "" << false;
    }
    void symbolicPanels()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, symbolic);
        QCOMPARE(SniTrayIcon::PanelIsSymbolic(desktop), symbolic);
    }

    // On such a panel the item names the symbolic icon and sends drawings in
    // the panel's light colour; a badge is the only colour, and with one the
    // name goes, as on other panels.
    void symbolicItem()
    {
        SniTrayIcon tray(app_);
        tray.SetSymbolic(true);
        tray.Add(TrayClockIcon({}), QStringLiteral("Bellwarden"));
        QCOMPARE(Property(tray, "IconName").toString(), QStringLiteral("bellwarden-symbolic"));
        // Share of the opaque pixels in the light colour, and of them in orange.
        const auto shares = [](const SniPixmap &p, double *orange) {
            int opaque = 0, ink = 0, badge = 0;
            for (qsizetype i = 0; i + 3 < p.argb.size(); i += 4) {
                const auto *px = reinterpret_cast<const uchar *>(p.argb.constData() + i);
                if (px[0] < 250)
                    continue;
                ++opaque;
                const QColor c(px[1], px[2], px[3]);
                ink += qAbs(c.red() - SymbolicInk().red()) < 12 &&
                    qAbs(c.blue() - SymbolicInk().blue()) < 12;
                badge += c.red() > 190 && c.green() > 50 && c.green() < 110 && c.blue() < 40;
            }
            *orange = opaque ? double(badge) / opaque : 0;
            return opaque ? double(ink) / opaque : 0;
        };
        const SniPixmaps plain = Pixmaps(tray, "IconPixmap");
        QVERIFY(!plain.isEmpty());
        QCOMPARE(plain.first().width, 16);
        double orange = 0;
        QCOMPARE(shares(plain.first(), &orange), 1.0);
        QCOMPARE(orange, 0.0);

        tray.SetAttention(true, false, true);
        QTRY_COMPARE(Property(tray, "IconName").toString(), QString());
        const SniPixmaps badged = Pixmaps(tray, "IconPixmap");
        const double ink = shares(badged.first(), &orange);
        QVERIFY2(orange > 0.3 && ink > 0.3, qPrintable(QStringLiteral("%1 %2").arg(orange).arg(ink)));
        QCOMPARE(Pixmaps(tray, "AttentionIconPixmap").first().argb, badged.first().argb);

        // The desktop's other kind of panel again: the full-colour icon.
        tray.SetAttention(false, false, false);
        tray.SetSymbolic(false);
        QCOMPARE(Property(tray, "IconName").toString(), QStringLiteral("bellwarden"));
    }

    // The pixel order a host expects: ARGB, most significant byte first.
    void pixelsAreBigEndianArgb()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(QColor(0x11, 0x22, 0x33, 0xff));
        const SniPixmaps pixmaps = SniTrayIcon::PixmapsOf(QIcon(QPixmap::fromImage(image)));
        QVERIFY(!pixmaps.isEmpty());
        QCOMPARE(pixmaps.first().width, 16);
        QCOMPARE(pixmaps.first().argb.left(4), QByteArray("\xff\x11\x22\x33", 4));
    }

    void labelsForCaptions_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::newRow("access key first") << "&Help"
                                          << "_Help";
        QTest::newRow("access key inside") << "E&xit"
                                           << "E_xit";
        QTest::newRow("literal ampersand") << "Save && Quit"
                                           << "Save & Quit";
        QTest::newRow("literal underscore") << "snake_case"
                                            << "snake__case";
        QTest::newRow("lone ampersand at the end") << "Tea&"
                                                   << "Tea";
        QTest::newRow("no access key") << "Bellwarden"
                                       << "Bellwarden";
    }
    void labelsForCaptions()
    {
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QCOMPARE(DBusMenuExporter::LabelFor(caption), label);
    }

    // The host reads the program's menu, entry by entry, and a click on an
    // entry runs it; the menu changing is announced.
    void menuGoesOutOverDBusMenu()
    {
        QMenu menu;
        int serverManager = 0;
        int disabledRuns = 0;
        connect(menu.addAction(QStringLiteral("&Server Manager")), &QAction::triggered,
                [&] { ++serverManager; });
        QAction *disabled = menu.addAction(QStringLiteral("&Update Now"));
        disabled->setEnabled(false);
        connect(disabled, &QAction::triggered, [&] { ++disabledRuns; });
        QAction *check = menu.addAction(QStringLiteral("Act as &Server"));
        check->setCheckable(true);
        check->setChecked(true);
        QMenu *more = menu.addMenu(QStringLiteral("&More"));
        more->addAction(QStringLiteral("&Help"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("E&xit"));

        SniTrayIcon tray(app_);
        tray.SetMenu(&menu);
        tray.Add(QIcon(), QStringLiteral("Bellwarden"));
        const QString path = Property(tray, "Menu").value<QDBusObjectPath>().path();
        QCOMPARE(path, QString::fromLatin1(SniTrayIcon::MenuPath));

        uint revision = 0;
        const DBusMenuLayoutItem root = Layout(tray, &revision);
        QCOMPARE(root.id, 0);
        QStringList labels;
        Labels(root, labels);
        QCOMPARE(labels,
                 (QStringList{"_Server Manager", "_Update Now", "Act as _Server", "_More", "_Help", "--",
                              "E_xit"}));
        const DBusMenuLayoutItem *update = Find(root, "_Update Now");
        QVERIFY(update);
        QCOMPARE(update->properties.value("enabled"), QVariant(false));
        const DBusMenuLayoutItem *act = Find(root, "Act as _Server");
        QCOMPARE(act->properties.value("toggle-type").toString(), QStringLiteral("checkmark"));
        QCOMPARE(act->properties.value("toggle-state").toInt(), 1);
        QCOMPARE(Find(root, "_More")->properties.value("children-display").toString(),
                 QStringLiteral("submenu"));
        const int serverId = Find(root, "_Server Manager")->id;
        QVERIFY(serverId != 0);

        // Clicks: the live entry runs once, the greyed one never, an
        // unknown id is reported back by the group call.
        const auto click = [&](int id) {
            return Call(tray.ServiceName(), path, kMenuIface, "Event",
                        {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        };
        QCOMPARE(click(serverId).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(click(update->id).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(serverManager, 1);
        QCOMPARE(disabledRuns, 0);
        QDBusArgument events;
        events.beginArray(qMetaTypeId<DBusMenuEvent>());
        events << DBusMenuEvent{serverId, QStringLiteral("clicked"), QDBusVariant(0), 0}
               << DBusMenuEvent{9999, QStringLiteral("clicked"), QDBusVariant(0), 0};
        events.endArray();
        const QDBusMessage group = Call(tray.ServiceName(), path, kMenuIface, "EventGroup",
                                        {QVariant::fromValue(events)});
        QCOMPARE(qdbus_cast<QList<int>>(group.arguments().value(0)), QList<int>{9999});
        QTRY_COMPARE(serverManager, 2);

        // A property a host asks for alone.
        const QDBusMessage prop = Call(tray.ServiceName(), path, kMenuIface, "GetProperty",
                                       {serverId, "label"});
        QCOMPARE(prop.arguments().value(0).value<QDBusVariant>().variant().toString(),
                 QStringLiteral("_Server Manager"));

        // The menu changes: the host hears once and reads the new layout.
        SignalLog log;
        QVERIFY(host_.connect(tray.ServiceName(), path, kMenuIface, "LayoutUpdated", &log,
                              SLOT(LayoutUpdated(uint, int))));
        disabled->setEnabled(true);
        menu.addAction(QStringLiteral("&About Bellwarden"));
        QTRY_COMPARE(log.layouts, 1);
        uint later = 0;
        const DBusMenuLayoutItem after = Layout(tray, &later);
        QVERIFY(later > revision);
        QVERIFY(!Find(after, "_Update Now")->properties.contains("enabled"));
        QVERIFY(Find(after, "_About Bellwarden"));
    }

    // The host's presses reach the program as the mouse messages Qt's own
    // icon reports for the same presses, after the host has its answer. With
    // a menu to export, the item is its menu: the host opens it on either
    // button, and a left press it reports all the same is refused (a host
    // then shows its menu) and opens nothing of the program's own; a host
    // that asks the item to show the menu (ContextMenu) gets the program's
    // popup.
    void pressesReachTheMouseHandler_data()
    {
        QTest::addColumn<bool>("withMenu");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("refused");
        const int left = QtTrayIcon::MessageFor(QSystemTrayIcon::Trigger);
        const int right = QtTrayIcon::MessageFor(QSystemTrayIcon::Context);
        QTest::newRow("no menu: Activate is a left press") << false << "Activate" << left << false;
        QTest::newRow("no menu: ContextMenu is a right press") << false << "ContextMenu" << right << false;
        QTest::newRow("no menu: SecondaryActivate is nothing")
            << false << "SecondaryActivate" << 0 << false;
        QTest::newRow("menu: Activate is refused") << true << "Activate" << 0 << true;
        QTest::newRow("menu: ContextMenu is a right press") << true << "ContextMenu" << right << false;
        QTest::newRow("menu: SecondaryActivate is nothing") << true << "SecondaryActivate" << 0 << false;
    }
    void pressesReachTheMouseHandler()
    {
        QFETCH(bool, withMenu);
        QFETCH(QString, method);
        QFETCH(int, message);
        QFETCH(bool, refused);
        QMenu menu;
        menu.addAction(QStringLiteral("&Server Manager"));
        SniTrayIcon tray(app_);
        QList<int> messages;
        tray.SetMouseHandler([&](int m) { messages << m; });
        if (withMenu)
            tray.SetMenu(&menu);
        tray.Add(QIcon(), QStringLiteral("Bellwarden"));
        QCOMPARE(Property(tray, "ItemIsMenu").toBool(), withMenu);
        const QDBusMessage reply = Call(tray.ServiceName(), SniTrayIcon::ItemPath, kItemIface, method,
                                        {10, 20});
        QCOMPARE(reply.type(), refused ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
        // A pass of the loop for the queued report, and a call after it.
        QCoreApplication::processEvents();
        Property(tray, "Status");
        QCOMPARE(messages, message ? QList<int>{message} : QList<int>{});
        if (message)
            QCOMPARE(ActionForMessage(message), TrayAction::OpenMenu);
    }
};

QTEST_MAIN(TestSniTray)
#include "tst_sni_tray.moc"

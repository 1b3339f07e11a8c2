// Notices through org.freedesktop.Notifications, on a private bus of the
// test's own (a dbus-daemon with no service files, so nothing real is ever
// started), and the fall back to standard error when the service or the bus
// is not there.
#include "platform/DesktopNotifier.h"
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QProcess>
#include <QtTest>

#include <cstdio>

using namespace bw;

Q_DECLARE_METATYPE(bw::NoticeAction)

namespace {

// The desktop's notification service, as far as a notice needs it.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QVariantList> calls;
public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int expireTimeout)
    {
        calls << QVariantList{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout};
        return uint(calls.size());
    }
};

// The same, for a service that offers actions.
class FakeNotificationsWithActions final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<QVariantList> calls;
public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints,
                int expireTimeout)
    {
        calls << QVariantList{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout};
        return uint(100 + calls.size());
    }
};

// A service whose answers the test decides: what it offers, whether it
// answers the question for its offers with an error, and whether it keeps
// its answers back (a service still starting, or stuck).
class StandInNotifications final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList offers{QStringLiteral("body"), QStringLiteral("actions")};
    bool refuseAsk = false;
    bool holdAsk = false;
    bool holdNotify = false;
    uint firstId = 1;
    int asks = 0;
    QList<QStringList> actions; // each notice's action list
    QList<QDBusMessage> held;
public slots:
    QStringList GetCapabilities()
    {
        ++asks;
        if (refuseAsk)
            sendErrorReply(QDBusError::Failed, QStringLiteral("not now"));
        else if (holdAsk)
            Hold();
        return offers;
    }
    uint Notify(const QString &, uint, const QString &, const QString &, const QString &,
                const QStringList &actionList, const QVariantMap &, int)
    {
        actions << actionList;
        if (holdNotify)
            Hold();
        return firstId + uint(actions.size()) - 1;
    }

private:
    void Hold()
    {
        setDelayedReply(true);
        held << message();
    }
};

const QStringList kFailureActions{"default", "Server Manager", "update-now", "Update Now", "help", "Help"};

// What the fallback wrote so far.
QString ReadAll(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, qsizetype(n));
    return QString::fromLocal8Bit(bytes);
}

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    test::PrivateSessionBus bus_;
    QString address_;

private slots:
    void initTestCase() { BW_START_PRIVATE_SESSION_BUS(bus_, dir_, address_); }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        bus_.Stop();
    }

    void toTheServiceThenToStandardError()
    {
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
        QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
        FakeNotifications fake;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

        std::FILE *fallback = std::tmpfile();
        QVERIFY(fallback);
        DesktopNotifier notifier(QDBusConnection::connectToBus(address_, QStringLiteral("client")),
                                 fallback);
        QSignalSpy delivered(&notifier, &DesktopNotifier::Delivered);

        notifier.Notify(QStringLiteral("Bellwarden"), QStringLiteral("No server answered (tried ::1)."));
        QVERIFY(delivered.wait());
        QCOMPARE(delivered.takeFirst().at(0).toBool(), true);
        QCOMPARE(fake.calls.size(), 1);
        const QVariantList &call = fake.calls[0];
        QCOMPARE(call[0].toString(), QStringLiteral("Bellwarden")); // application name
        QCOMPARE(call[1].toUInt(), 0u);                             // a new notice each time
        QCOMPARE(call[3].toString(), QStringLiteral("Bellwarden")); // summary: the title
        QCOMPARE(call[4].toString(), QStringLiteral("No server answered (tried ::1)."));
        QCOMPARE(call[7].toInt(), -1); // the service decides how long it shows
        // The program's icon and menu entry, so the desktop shows and groups
        // the notice as Bellwarden's; normal urgency, so it times out.
        QCOMPARE(call[2].toString(), QStringLiteral("bellwarden"));
        const QVariantMap hints = call[6].toMap();
        QCOMPARE(hints.value("desktop-entry").toString(), QStringLiteral("bellwarden"));
        QCOMPARE(hints.value("urgency").toInt(), 1);
        QCOMPARE(ReadAll(fallback), QString());

        // The service goes away (nothing can start it again): standard error.
        QVERIFY(service.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        notifier.Notify(QStringLiteral("Bellwarden"), QStringLiteral("second"));
        QVERIFY(delivered.wait());
        QCOMPARE(delivered.takeFirst().at(0).toBool(), false);
        QCOMPARE(fake.calls.size(), 1);
        QCOMPARE(ReadAll(fallback), QStringLiteral("Bellwarden: second\n"));
        std::fclose(fallback);
    }

    // Where the service offers actions, every notice can be pressed (it
    // opens the Server Manager) and a failure's offers "Update Now" and
    // "Help"; the service's reports of other programs' notices are ignored.
    void actionsWhereTheServiceOffersThem()
    {
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service2"));
        QVERIFY2(service.isConnected(), qPrintable(service.lastError().message()));
        FakeNotificationsWithActions fake;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        DesktopNotifier notifier(QDBusConnection::connectToBus(address_, QStringLiteral("client2")),
                                 nullptr);
        QSignalSpy delivered(&notifier, &DesktopNotifier::Delivered);
        QSignalSpy chosen(&notifier, &DesktopNotifier::ActionChosen);

        notifier.Notify(QStringLiteral("Clock moved forward 5.0 s"), QStringLiteral("set"));
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("no answer"));
        notifier.NotifyHandOver(QStringLiteral("Clock kept by another service"), QStringLiteral("kept"));
        QTRY_COMPARE(delivered.size(), 3);
        QCOMPARE(fake.calls[0][3].toString(), QStringLiteral("Clock moved forward 5.0 s"));
        QCOMPARE(fake.calls[0][5].toStringList(), (QStringList{"default", "Server Manager"}));
        QCOMPARE(fake.calls[1][3].toString(), QStringLiteral("Synchronisation failed"));
        QCOMPARE(fake.calls[1][5].toStringList(),
                 (QStringList{"default", "Server Manager", "update-now", "Update Now", "help", "Help"}));
        QCOMPARE(fake.calls[2][5].toStringList(),
                 (QStringList{"default", "Server Manager", "hand-over", "Let Bellwarden Keep the Clock"}));

        const auto invoke = [&](uint id, const char *key) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            signal << id << QString::fromLatin1(key);
            QVERIFY(service.send(signal));
        };
        invoke(999, "default"); // another program's notice
        invoke(101, "default");
        invoke(102, "update-now");
        invoke(102, "help");
        invoke(103, "hand-over");
        QTRY_COMPARE(chosen.size(), 4);
        QCOMPARE(chosen[0][0].value<NoticeAction>(), NoticeAction::Open);
        QCOMPARE(chosen[1][0].value<NoticeAction>(), NoticeAction::UpdateNow);
        QCOMPARE(chosen[2][0].value<NoticeAction>(), NoticeAction::Help);
        QCOMPARE(chosen[3][0].value<NoticeAction>(), NoticeAction::HandOver);
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service2"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client2"));
    }

    // The service comes up after the program (a desktop still starting): the
    // first notice, with nobody to show it, goes to standard error; once the
    // service is there the next asks again and gets its buttons, which work.
    // The service restarts without buttons, then with them again: each new
    // owner is asked, and the old one's notice numbers mean nothing any more.
    void serviceThatComesLateOrRestarts()
    {
        std::FILE *fallback = std::tmpfile();
        QVERIFY(fallback);
        DesktopNotifier notifier(QDBusConnection::connectToBus(address_, QStringLiteral("client3")),
                                 fallback);
        QSignalSpy delivered(&notifier, &DesktopNotifier::Delivered);
        QSignalSpy chosen(&notifier, &DesktopNotifier::ActionChosen);
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("early"));
        QVERIFY(delivered.wait());
        QCOMPARE(delivered.takeFirst().at(0).toBool(), false);
        QCOMPARE(ReadAll(fallback), QStringLiteral("Synchronisation failed: early\n"));

        const auto up = [&](const QString &connection, StandInNotifications &standIn) {
            QDBusConnection service = QDBusConnection::connectToBus(address_, connection);
            QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &standIn,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        };
        const auto down = [&](const QString &connection) {
            QDBusConnection::connectToBus(address_, connection)
                .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            QDBusConnection::disconnectFromBus(connection);
        };
        const auto invoke = [&](const QString &connection, uint id) {
            QDBusMessage signal = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            signal << id << QStringLiteral("update-now");
            QVERIFY(QDBusConnection::connectToBus(address_, connection).send(signal));
        };

        StandInNotifications late;
        up(QStringLiteral("late"), late);
        // The owner's arrival reaches the notifier through its loop.
        QTest::qWait(50);
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("later"));
        QVERIFY(delivered.wait());
        QCOMPARE(delivered.takeFirst().at(0).toBool(), true);
        QCOMPARE(late.asks, 1);
        QCOMPARE(late.actions, QList<QStringList>{kFailureActions});
        invoke(QStringLiteral("late"), 1);
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.takeFirst().at(0).value<NoticeAction>(), NoticeAction::UpdateNow);
        // Asked once while the same service stays.
        notifier.Notify(QStringLiteral("Clock set"), QStringLiteral("again"));
        QVERIFY(delivered.wait());
        QCOMPARE(late.asks, 1);
        down(QStringLiteral("late"));

        StandInNotifications plain;
        plain.offers = QStringList{QStringLiteral("body")};
        plain.firstId = 50;
        up(QStringLiteral("plain"), plain);
        QTest::qWait(50);
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("plain"));
        QVERIFY(delivered.wait());
        QCOMPARE(plain.asks, 1);
        QCOMPARE(plain.actions, QList<QStringList>{QStringList()});
        // The first service's notice, as the new one numbers its own: not ours.
        invoke(QStringLiteral("plain"), 1);
        down(QStringLiteral("plain"));

        StandInNotifications again;
        again.firstId = 70;
        up(QStringLiteral("again"), again);
        QTest::qWait(50);
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("again"));
        QVERIFY(delivered.wait());
        QCOMPARE(again.actions, QList<QStringList>{kFailureActions});
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(ReadAll(fallback), QStringLiteral("Synchronisation failed: early\n"));
        down(QStringLiteral("again"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client3"));
        std::fclose(fallback);
    }

    // A service that is slow or says "not now" to the question: the notice
    // goes out all the same (with its buttons where the question went
    // unanswered), the question is asked again with the next notice, and a
    // notice the service is slow to take is never also written out: the
    // service still shows it when it gets to it.
    void slowOrFailingServiceShowsEachNoticeOnce()
    {
        QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("slow"));
        StandInNotifications slow;
        slow.holdAsk = true;
        slow.holdNotify = true;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &slow,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        std::FILE *fallback = std::tmpfile();
        QVERIFY(fallback);
        DesktopNotifier notifier(QDBusConnection::connectToBus(address_, QStringLiteral("client4")),
                                 fallback);
        notifier.SetTimeouts(150, 300);
        QSignalSpy delivered(&notifier, &DesktopNotifier::Delivered);

        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("slow"));
        QTRY_COMPARE(slow.actions.size(), 1);
        QCOMPARE(slow.actions[0], kFailureActions);
        QVERIFY(delivered.wait(2000)); // the notice's own answer timed out
        QCOMPARE(delivered.takeFirst().at(0).toBool(), true);
        // The answers come at last; the notice is on screen once.
        for (const QDBusMessage &m : std::exchange(slow.held, {}))
            service.send(m.createReply(QVariant::fromValue(
                m.member() == QLatin1String("Notify") ? QVariant(uint(1)) : QVariant(slow.offers))));
        QTest::qWait(100);
        QCOMPARE(ReadAll(fallback), QString());
        QCOMPARE(delivered.size(), 0);

        // Asked again; this time the question is turned down: a plain notice.
        slow.holdAsk = false;
        slow.holdNotify = false;
        slow.refuseAsk = true;
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("refused"));
        QVERIFY(delivered.wait());
        QCOMPARE(slow.asks, 2);
        QCOMPARE(slow.actions.last(), QStringList());
        // And again, answered: the buttons are back.
        slow.refuseAsk = false;
        notifier.NotifyFailure(QStringLiteral("Synchronisation failed"), QStringLiteral("answered"));
        QVERIFY(delivered.wait());
        QCOMPARE(slow.asks, 3);
        QCOMPARE(slow.actions.last(), kFailureActions);
        QCOMPARE(ReadAll(fallback), QString());
        service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("slow"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client4"));
        std::fclose(fallback);
    }

    void noBusWritesAtOnce()
    {
        std::FILE *fallback = std::tmpfile();
        QVERIFY(fallback);
        DesktopNotifier notifier(QDBusConnection::connectToBus("unix:path=" + dir_.path() + "/absent",
                                                               QStringLiteral("absent")),
                                 fallback);
        QSignalSpy delivered(&notifier, &DesktopNotifier::Delivered);
        notifier.Notify(QStringLiteral("Bellwarden"), QStringLiteral("no bus"));
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(ReadAll(fallback), QStringLiteral("Bellwarden: no bus\n"));
        // A fallback of the caller's own (the tray's balloon) takes the
        // notice instead of the file.
        QStringList balloons;
        notifier.SetFallback(
            [&](const QString &title, const QString &body) { balloons << title + "|" + body; });
        notifier.Notify(QStringLiteral("Bellwarden"), QStringLiteral("balloon"));
        QCOMPARE(balloons, QStringList{"Bellwarden|balloon"});
        QCOMPARE(ReadAll(fallback), QStringLiteral("Bellwarden: no bus\n"));
        std::fclose(fallback);
        QDBusConnection::disconnectFromBus(QStringLiteral("absent"));
    }
};

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"

// Notices through org.freedesktop.Notifications, on a private bus of the
// test's own (a dbus-daemon with no service files, so nothing real is ever
// started), and the fall back to standard error when the service or the bus
// is not there.
#include "platform/DesktopNotifier.h"
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

using namespace bw;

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
    void initTestCase()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/deps.sh --test installs it)");
        QVERIFY(dir_.isValid());
        QString error;
        address_ = bus_.Start(exe, dir_.path(), &error);
        QVERIFY2(!address_.isEmpty(), qPrintable(error));
    }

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

// Following systemd's timedated on a bus of the test's own (a dbus-daemon
// with no service files): its NTP property read at start and followed as it
// changes, a timedated that quits keeping what it last said, none at all
// leaving the word to the kernel's state, and the hand-over asking SetNTP.
#include "platform/TimedateWatch.h"
#include "PrivateSessionBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QtTest>

using namespace bw;

Q_DECLARE_METATYPE(bw::ClockKeeper)

namespace {

const QString kName = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");

// timedated, as far as the watch reads it: the NTP property and SetNTP.
class FakeTimedate final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ Ntp)
public:
    bool ntp = true;
    QList<QPair<bool, bool>> setCalls; // (use, interactive)
    bool Ntp() const { return ntp; }
public slots:
    void SetNTP(bool use, bool interactive) { setCalls << qMakePair(use, interactive); }
};

// Puts `fake` on `service` under timedated's name and path.
bool Offer(QDBusConnection &service, FakeTimedate &fake)
{
    return service.registerObject(kPath, &fake,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
        service.registerService(kName);
}

// Announces a change of NTP as timedated does.
void Announce(QDBusConnection &bus, bool ntp)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath,
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kName << QVariantMap{{QStringLiteral("NTP"), ntp}} << QStringList{};
    QVERIFY(bus.send(signal));
}

KernelClockState SyncedKernel()
{
    KernelClockState k;
    k.unsync = false;
    k.maxErrorUsec = 40000;
    k.estErrorUsec = 1234;
    return k;
}

} // namespace

class TestTimeServiceWatch : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    test::PrivateSessionBus bus_;
    QString address_;
    int connections_ = 0;

    QDBusConnection Connect(const char *role)
    {
        const QString name = QStringLiteral("%1-%2").arg(QLatin1String(role)).arg(++connections_);
        return QDBusConnection::connectToBus(address_, name);
    }

private slots:
    void initTestCase() { BW_START_PRIVATE_SESSION_BUS(bus_, dir_, address_); }
    void cleanupTestCase() { bus_.Stop(); }

    // Read at start, followed through PropertiesChanged both ways, each
    // change reported once. (A decision before the first answer waits for
    // it; the fake here answers from this thread's event loop, so the test
    // lets the answer in first.)
    void followsNtp()
    {
        QDBusConnection service = Connect("service");
        FakeTimedate fake;
        QVERIFY(Offer(service, fake));

        int kernelReads = 0;
        TimedateWatch watch(Connect("client"), [&kernelReads] {
            ++kernelReads;
            return std::optional<KernelClockState>(SyncedKernel());
        });
        QList<ClockKeeper> changes;
        watch.SetChanged([&changes](ClockKeeper k) { changes << k; });
        QTRY_COMPARE(watch.Ntp(), std::optional<bool>(true));
        QCOMPARE(watch.Keeper(), ClockKeeper::SystemService);
        QCOMPARE(kernelReads, 0);   // timedated's word decides
        QVERIFY(changes.isEmpty()); // the first reading is no change
        QVERIFY(watch.CanHandOver());

        Announce(service, false);
        QTRY_COMPARE(watch.Keeper(), ClockKeeper::Us);
        QTRY_COMPARE(changes, QList<ClockKeeper>{ClockKeeper::Us});
        Announce(service, false); // no news
        Announce(service, true);
        QTRY_COMPARE(watch.Keeper(), ClockKeeper::SystemService);
        QTRY_COMPARE(changes, (QList<ClockKeeper>{ClockKeeper::Us, ClockKeeper::SystemService}));

        // timedated quits when idle: what it said holds.
        QVERIFY(service.unregisterService(kName));
        QTest::qWait(100);
        QCOMPARE(watch.Keeper(), ClockKeeper::SystemService);
        service.unregisterObject(kPath);
    }

    // The hand-over asks SetNTP(false) and lets polkit ask for a password.
    void handsOver()
    {
        QDBusConnection service = Connect("service");
        FakeTimedate fake;
        QVERIFY(Offer(service, fake));
        TimedateWatch watch(Connect("client"), [] { return std::optional<KernelClockState>(); });
        QTRY_COMPARE(watch.Ntp(), std::optional<bool>(true));
        std::optional<bool> ok;
        watch.HandOver([&ok](bool done, const QString &) { ok = done; });
        QTRY_VERIFY(ok.has_value());
        QVERIFY(*ok);
        QCOMPARE(fake.setCalls, (QList<QPair<bool, bool>>{{false, true}}));
        QVERIFY(service.unregisterService(kName));
        service.unregisterObject(kPath);
    }

    // No timedated on the bus (nor a bus): the kernel's state is the hint,
    // read at every decision; nothing to hand over.
    void withoutTimedatedTheKernelHints()
    {
        bool synced = true;
        TimedateWatch watch(Connect("client"), [&synced] {
            KernelClockState k = SyncedKernel();
            k.unsync = !synced;
            return std::optional<KernelClockState>(k);
        });
        QTRY_VERIFY(watch.Settled());
        QCOMPARE(watch.Keeper(), ClockKeeper::KernelReports);
        QVERIFY(!watch.Ntp());
        QVERIFY(!watch.CanHandOver());
        synced = false;
        QCOMPARE(watch.Keeper(), ClockKeeper::Us);
        std::optional<QString> why;
        watch.HandOver([&why](bool done, const QString &text) {
            QVERIFY(!done);
            why = text;
        });
        QVERIFY(why && !why->isEmpty());

        TimedateWatch noBus(QDBusConnection::connectToBus("unix:path=" + dir_.path() + "/absent",
                                                          QStringLiteral("absent")),
                            [] { return std::optional<KernelClockState>(SyncedKernel()); });
        QCOMPARE(noBus.Keeper(), ClockKeeper::KernelReports);

        // A kernel that holds the esterror this program told it last is
        // reporting our own correction, not someone else's; another
        // esterror, or none told, is someone else's.
        std::optional<qint64> told;
        noBus.SetOwnReport([&told] { return told; });
        for (const auto &[ours, keeper] :
             {std::pair{std::optional<qint64>(), ClockKeeper::KernelReports},
              std::pair{std::optional<qint64>(1234), ClockKeeper::Us},
              std::pair{std::optional<qint64>(1235), ClockKeeper::KernelReports}}) {
            told = ours;
            QCOMPARE(noBus.Keeper(), keeper);
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeServiceWatch)
#include "tst_time_service_watch.moc"

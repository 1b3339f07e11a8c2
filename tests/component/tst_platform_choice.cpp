// Which Qt platform the program asks for when the user chose none: Wayland
// first where it can work, X11 as its fallback, no windows where there is
// no display to use.
#include "platform/EventLoop.h"

#include <QtTest>

using namespace bw;

class TestPlatformChoice : public QObject {
    Q_OBJECT
private slots:
    void choice_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<bool>("waylandPlugin");
        QTest::addColumn<bool>("xcbPlugin");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("note");
        QTest::newRow("Wayland desktop with Xwayland")
            << true << true << true << true << QByteArray("wayland;xcb") << false;
        QTest::newRow("Wayland only") << true << false << true << true << QByteArray("wayland") << false;
        QTest::newRow("Wayland, no X11 plugin")
            << true << true << true << false << QByteArray("wayland") << false;
        QTest::newRow("Wayland without qt6-wayland, X11 there")
            << true << true << false << true << QByteArray("xcb") << false;
        QTest::newRow("Wayland without qt6-wayland, no X11")
            << true << false << false << true << QByteArray("offscreen") << true;
        QTest::newRow("X11 desktop: Qt's own default")
            << false << true << true << true << QByteArray() << false;
        QTest::newRow("X11 without its plugin: Qt reports it")
            << false << true << true << false << QByteArray() << false;
        QTest::newRow("no display") << false << false << true << true << QByteArray("offscreen") << true;
    }
    void choice()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        QFETCH(bool, waylandPlugin);
        QFETCH(bool, xcbPlugin);
        QFETCH(QByteArray, platform);
        QFETCH(bool, note);
        const PlatformChoice c = ChoosePlatform({wayland, x11, waylandPlugin, xcbPlugin});
        QCOMPARE(c.platform, platform);
        QCOMPARE(!c.note.isEmpty(), note);
        if (note) // the end-to-end tests and users know the line by its start
            QVERIFY(c.note.startsWith(QStringLiteral("bellwarden: no display")));
    }

    // The plugins this machine has are found where Qt keeps them.
    void installedPluginsAreSeen()
    {
        const DisplayEnvironment env = CurrentDisplayEnvironment();
        QVERIFY(env.xcbPlugin); // part of Qt's GUI package
    }
};

QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platform_choice.moc"

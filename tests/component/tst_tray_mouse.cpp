// The tray icon's mouse reports: which ones open the menu, the decoding of a
// report that arrives as an X coordinate in twips, and how Qt's activation
// reasons become reports.
#include "platform/QtTrayIcon.h"
#include "ui/TrayMouse.h"

#include <QtTest>

using namespace bw;

// Table-driven checks of the path from a tray event to a menu decision: a message number gives an
// action, a twips coordinate is decoded to such a number first, and an activation reason is mapped
// to one. Qt Test stores row values as QVariant, so TrayAction must be a declared metatype before
// it can be a column.
Q_DECLARE_METATYPE(bw::TrayAction)

class TestTrayMouse : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before messageDecides(), which then runs once per row. A click opens the
    // menu once, on the press: 513 opens it, and the 514 that follows does nothing.
    void messageDecides_data()
    {
        QTest::addColumn<int>("message");
        QTest::addColumn<TrayAction>("action");
        QTest::newRow("move") << 512 << TrayAction::None;
        QTest::newRow("left press") << 513 << TrayAction::OpenMenu;
        QTest::newRow("left release") << 514 << TrayAction::None;
        QTest::newRow("left double-click") << 515 << TrayAction::None;
        QTest::newRow("right press") << 516 << TrayAction::OpenMenu;
        QTest::newRow("right release") << 517 << TrayAction::None;
        QTest::newRow("nothing") << 0 << TrayAction::None;
    }
    void messageDecides()
    {
        QFETCH(int, message);
        QFETCH(TrayAction, action);
        QCOMPARE(ActionForMessage(message), action);
    }

    void twipsDecoding_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("message");
        QTest::addColumn<TrayAction>("action");
        // At 96 dpi a pixel is 1440 / 96 = 15 twips, so 7695 / 15 = 513.
        QTest::newRow("96 dpi left press") << 7695.0 << 96.0 << 513 << TrayAction::OpenMenu;
        QTest::newRow("96 dpi right press") << 7740.0 << 96.0 << 516 << TrayAction::OpenMenu;
        QTest::newRow("96 dpi move") << 7680.0 << 96.0 << 512 << TrayAction::None;
        QTest::newRow("96 dpi release") << 7710.0 << 96.0 << 514 << TrayAction::None;
        // Here a pixel is 12 twips: 6156 / 12 = 513.
        QTest::newRow("120 dpi left press") << 6156.0 << 120.0 << 513 << TrayAction::OpenMenu;
        QTest::newRow("120 dpi right press") << 6192.0 << 120.0 << 516 << TrayAction::OpenMenu;
        QTest::newRow("120 dpi double-click") << 6180.0 << 120.0 << 515 << TrayAction::None;
        QTest::newRow("144 dpi left press") << 5130.0 << 144.0 << 513 << TrayAction::OpenMenu;
        // 1440/110 twips per pixel is no whole number: the product arrives
        // cut to a whole twip and must still decode to the press, not to the
        // message below it.
        QTest::newRow("110 dpi left press") << 6715.0 << 110.0 << 513 << TrayAction::OpenMenu;
        // 516 * 1440 / 110 is 6754.9, cut to 6754. Dividing back gives about 515.93, so truncation
        // would yield 515, which opens nothing.
        QTest::newRow("110 dpi right press") << 6754.0 << 110.0 << 516 << TrayAction::OpenMenu;
    }
    void twipsDecoding()
    {
        QFETCH(double, x);
        QFETCH(double, dpi);
        QFETCH(int, message);
        QFETCH(TrayAction, action);
        // The number is compared as well as the action, since 512, 514 and 515 all give None and a
        // wrong decoding among them would otherwise pass.
        QCOMPARE(MessageFromTwipsX(x, dpi), message);
        QCOMPARE(ActionForTwipsX(x, dpi), action);
    }

    void activationReasons_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("message");
        QTest::newRow("left click") << int(QSystemTrayIcon::Trigger) << 513;
        QTest::newRow("context request") << int(QSystemTrayIcon::Context) << 516;
        QTest::newRow("double-click") << int(QSystemTrayIcon::DoubleClick) << 515;
        // 0 stands for no report, which messageDecides() shows opens nothing.
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
    }
    void activationReasons()
    {
        QFETCH(int, reason);
        QFETCH(int, message);
        // The reason travels as a plain int, so the enum needs no metatype, and is cast back here.
        QCOMPARE(QtTrayIcon::MessageFor(QSystemTrayIcon::ActivationReason(reason)), message);
    }
};

QTEST_MAIN(TestTrayMouse)
#include "tst_tray_mouse.moc"

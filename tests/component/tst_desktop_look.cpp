// How the windows look on today's desktops: the twips layouts grow with the
// desktop's font and cut no caption, texts and arrows follow a dark theme,
// and the icon is drawn crisp at every size a panel asks for.
#include "FakeClock.h"
#include "FixedHostIdentity.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingHelpViewer.h"
#include "RecordingMessageBoxes.h"
#include "RecordingTrayIcon.h"
#include "core/Options.h"
#include "net/DaytimeServer.h"
#include "net/SyncClient.h"
#include "ui/AlarmClockIcon.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/frmAddServer.h"
#include "ui/frmChimly.h"
#include "ui/frmOptions.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>
#include <memory>

using namespace bw;
using namespace bw::test;

namespace {

const QString kExe = QStringLiteral("bellwarden");

struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, ProgramIdentity{kExe, QStringLiteral(BW_RESOURCES)}};
    FakeClock clock;
    DaytimeServer server{clock};
    SyncClient sync{options.Settings, clock};
    RecordingMessageBoxes boxes;
    RecordingTrayIcon tray;
    RecordingHelpViewer help;
    FixedHostIdentity host;
    Rig() { options.LoadSettings(); }

    // One of the program's windows, with its design size in twips.
    std::unique_ptr<QWidget> Window(const QString &name, QSize *twips)
    {
        if (name == "frmChimly") {
            *twips = {4920, 1875};
            return std::make_unique<frmChimly>(options, server, sync, boxes, tray, help, host,
                                               [](QWidget *) {});
        }
        if (name == "frmOptions") {
            *twips = {6150, 6825};
            return std::make_unique<frmOptions>(options, boxes);
        }
        if (name == "frmAddServer") {
            *twips = {6030, 1830};
            list = std::make_unique<frmOptions>(options, boxes);
            return std::make_unique<frmAddServer>(list->ServerList(), boxes, kExe, nullptr);
        }
        *twips = {5730, 2580};
        return std::make_unique<frmAbout>();
    }
    std::unique_ptr<frmOptions> list;
};

double Luminance(const QColor &c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double Contrast(const QColor &a, const QColor &b)
{
    const double x = Luminance(a), y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
// The strongest contrast any pixel of the widget's picture has with `ground`.
double BestContrast(QWidget *w, const QColor &ground)
{
    const QImage img = w->grab().toImage();
    double best = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            best = std::max(best, Contrast(img.pixelColor(x, y), ground));
    return best;
}

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(55, 55, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Light, QColor(90, 90, 95));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    return p;
}

} // namespace

class TestDesktopLook : public QObject {
    Q_OBJECT
private slots:
    void init() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8)); }
    void cleanup()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void layoutsGrowWithTheFont_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("points");
        for (const char *w : {"frmChimly", "frmOptions", "frmAddServer", "frmAbout"})
            for (double pt : {8.0, 9.0, 12.0, 16.0})
                QTest::addRow("%s at %g pt", w, pt) << QString::fromLatin1(w) << pt;
    }
    void layoutsGrowWithTheFont()
    {
        QFETCH(QString, window);
        QFETCH(double, points);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), int(points)));
        Rig rig;
        QSize twips;
        const std::unique_ptr<QWidget> w = rig.Window(window, &twips);
        // The design size at 96 dpi, in proportion to the face beyond 8 points.
        const double dpi = w->logicalDpiX() * std::max(1.0, QFontInfo(w->font()).pointSizeF() / 8.0);
        QCOMPARE(w->size(), QSize(TwipsToPixels(twips.width(), dpi), TwipsToPixels(twips.height(), dpi)));
        if (points >= 12) // the face's real size is whole pixels: near, not exactly, points / 8
            QVERIFY(w->width() >= TwipsToPixels(twips.width(), w->logicalDpiX()) * points / 8 * 0.95);

        // No caption is cut: each fits the box it was given.
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin);
        for (QWidget *child : w->findChildren<QWidget *>()) {
            const QFontMetrics fm(child->font());
            const QString name = child->objectName();
            if (auto *label = qobject_cast<QLabel *>(child); label && !label->text().isEmpty()) {
                if (label->wordWrap())
                    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
                else
                    QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(name));
                QVERIFY2(fm.height() <= label->height() + 1, qPrintable(name));
            } else if (auto *box = qobject_cast<QCheckBox *>(child)) {
                QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(name));
            } else if (auto *button = qobject_cast<QPushButton *>(child); button && !button->text().isEmpty()) {
                const QString text = QString(button->text()).remove(u'&');
                QVERIFY2(fm.horizontalAdvance(text) + 2 * margin <= button->width(), qPrintable(name));
                QVERIFY2(fm.height() <= button->height(), qPrintable(name));
            }
        }
    }

    // A dark theme: the about box's texts and the arrow buttons read on it.
    void darkThemeAboutReads()
    {
        QApplication::setPalette(DarkPalette());
        frmAbout about;
        const QColor ground = about.palette().color(QPalette::Window);
        for (const char *name : {"lblTitle", "lblVersion", "lblDescription", "lblAuthor"}) {
            auto *label = about.findChild<QLabel *>(QLatin1String(name));
            QVERIFY(label);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(230, 230, 230));
            const double contrast = BestContrast(label, ground);
            QVERIFY2(contrast >= 7, qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(contrast)));
        }
    }

    void darkThemeArrowsRead()
    {
        QApplication::setPalette(DarkPalette());
        Rig rig; // the icon files from the program's resources
        frmOptions dialog(rig.options, rig.boxes);
        for (QPushButton *b : {dialog.cmdUp, dialog.cmdDown}) {
            const QImage img = b->icon().pixmap(b->iconSize()).toImage();
            QVERIFY(!img.isNull());
            int inked = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (c.alpha() < 200)
                        continue;
                    ++inked;
                    QVERIFY2(Contrast(c, b->palette().color(QPalette::Button)) >= 7,
                             qPrintable(c.name()));
                }
            QVERIFY2(inked > img.width(), "no arrow drawn"); // an arrow, not a dot
        }
        // A theme switched while the dialog is open: the arrows follow.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QCoreApplication::processEvents();
        const QImage light = dialog.cmdUp->icon().pixmap(dialog.cmdUp->iconSize()).toImage();
        bool dark = false;
        for (int y = 0; y < light.height(); ++y)
            for (int x = 0; x < light.width(); ++x)
                dark = dark || (light.pixelColor(x, y).alpha() > 200 && light.pixelColor(x, y).lightness() < 80);
        QVERIFY(dark);
    }

    // Every size a panel or a 2x screen asks for is drawn at that size, from
    // the drawing, with the clock's colours.
    void iconIsCrispAtEverySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        for (int s : {16, 22, 24, 32, 44, 48, 64, 256})
            QTest::addRow("%d px", s) << s << qreal(1);
        QTest::newRow("22 px at 2x") << 22 << qreal(2);
        QTest::newRow("32 px at 2x") << 32 << qreal(2);
    }
    void iconIsCrispAtEverySize()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        const QPixmap pm = AlarmClockPixmap(size, ratio);
        QCOMPARE(pm.size(), QSize(size, size) * ratio); // device pixels, not an upscaled small one
        const QImage img = pm.toImage();
        int red = 0, edges = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                red += c.alpha() > 250 && c.red() > 180 && c.green() < 40 && c.blue() < 40;
                // Half-covered pixels live only on the outline; an upscaled
                // bitmap smears them over whole blocks.
                edges += c.alpha() > 10 && c.alpha() < 245;
            }
        QVERIFY(red > 0);
        QVERIFY2(edges < img.width() * 8, qPrintable(QString::number(edges)));
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0); // a round clock on a clear ground
    }
};

QTEST_MAIN(TestDesktopLook)
#include "tst_desktop_look.moc"

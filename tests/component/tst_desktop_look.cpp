// How the windows look on today's desktops: the twips layouts grow with the
// desktop's font and cut no caption, texts and arrows follow a dark theme,
// and the icon is drawn crisp at every size a panel asks for.
#include "FixedHostIdentity.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingHelpViewer.h"
#include "RecordingMessageBoxes.h"
#include "RecordingTrayIcon.h"
#include "core/Options.h"
#include "ui/AlarmClockIcon.h"
#include "ui/Readable.h"
#include "ui/SpokenDescriptions.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/frmAddServer.h"
#include "ui/frmChimly.h"
#include "ui/frmOptions.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTabBar>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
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

// The window's listener and walks, doing nothing: these tests look, and
// press nothing.
struct InertControls final : ListenerSwitch, SyncCommands {
    bool IsOn() const override { return false; }
    bool Listen() override { return false; }
    void Stop() override {}
    QString FailureText() const override { return {}; }
    void SyncNow(bool) override {}
    ClockKeeper Keeper() const override { return ClockKeeper::Us; }
    void TimerTick() override {}
};

struct Rig {
    MemoryStore store;
    RecordingAutoStart autostart;
    mdlOptions options{store, autostart, ProgramIdentity{kExe, QStringLiteral(BW_RESOURCES)}};
    InertControls controls;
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
            return std::make_unique<frmChimly>(options, controls, controls, boxes, tray, help, host,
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
        // The face's real size is whole pixels: near, not exactly, points / 8;
        // a window that would outgrow the screen stops at its edge.
        const QSize screen = w->screen()->availableGeometry().size();
        const double fits = FittingScale(twips.width(), twips.height(), w->logicalDpiX(), screen);
        if (points >= 12 && points / 8 <= fits)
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
            } else if (auto *button = qobject_cast<QPushButton *>(child);
                       button && !button->text().isEmpty()) {
                const QString text = QString(button->text()).remove(u'&');
                QVERIFY2(fm.horizontalAdvance(text) + 2 * margin <= button->width(), qPrintable(name));
                QVERIFY2(fm.height() <= button->height(), qPrintable(name));
            }
        }
    }

    // A 1024 x 768 screen (see main) at the desktop font sizes people use:
    // every window, frame included, stays on the screen with every control
    // inside it; Options keeps its slider and OK / Cancel / Apply in view
    // at 20 pt.
    void windowsFitTheScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("points");
        for (const char *w : {"frmChimly", "frmOptions", "frmAddServer", "frmAbout"})
            for (double pt : {8.0, 12.0, 16.0, 20.0})
                QTest::addRow("%s at %g pt", w, pt) << QString::fromLatin1(w) << pt;
    }
    void windowsFitTheScreen()
    {
        QFETCH(QString, window);
        QFETCH(double, points);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), int(points)));
        Rig rig;
        QSize twips;
        const std::unique_ptr<QWidget> w = rig.Window(window, &twips);
        const QRect screen = w->screen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1024, 768));
        w->show();
        const QRect outer(w->pos(), w->size() + QSize(0, kFrameReservePixels));
        QVERIFY2(screen.contains(outer),
                 qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                                .arg(w->width())
                                .arg(w->height())
                                .arg(w->x())
                                .arg(w->y())));
        for (QWidget *child : w->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(w.get()) || child->isWindow())
                continue;
            const QRect r(child->mapTo(w.get(), QPoint()), child->size());
            QVERIFY2(w->rect().contains(r), qPrintable(child->objectName()));
        }
        // Shrunk only as far as needed: the largest face that fits, to the
        // pixel (a face's real size is whole pixels, 0.75 pt at 96 dpi).
        const double fits = FittingScale(twips.width(), twips.height(), w->logicalDpiX(), screen.size());
        QVERIFY2(
            LayoutScale(w->font()) >= std::min(points / 8, fits) - 0.75 / 8,
            qPrintable(
                QStringLiteral("%1 pt, fits %2").arg(QFontInfo(w->font()).pointSizeF()).arg(fits * 8)));
    }

    // The check boxes' tick boxes and the arrow icons grow with the font,
    // as the captions and buttons around them do.
    void marksGrowWithTheFont()
    {
        const auto measure = [](int points) {
            QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
            Rig rig;
            frmOptions dialog(rig.options, rig.boxes);
            QStyleOptionButton opt;
            opt.initFrom(dialog.chkActAsServer);
            const QRect tick = dialog.chkActAsServer->style()->subElementRect(QStyle::SE_CheckBoxIndicator,
                                                                              &opt, dialog.chkActAsServer);
            return std::pair{tick.width(), dialog.cmdUp->iconSize().width()};
        };
        const auto [tick8, arrow8] = measure(8);
        const auto [tick12, arrow12] = measure(12);
        QVERIFY2(tick12 >= tick8 * 1.4, qPrintable(QStringLiteral("%1 -> %2").arg(tick8).arg(tick12)));
        QVERIFY2(arrow12 >= arrow8 * 1.4, qPrintable(QStringLiteral("%1 -> %2").arg(arrow8).arg(arrow12)));
    }

    // The greyed display fields (host name and address, the last
    // synchronisation's results) stay readable: 4.5:1 or better against
    // their own background, in a light and a dark palette.
    void greyedFieldsRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void greyedFieldsRead()
    {
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? DarkPalette() : QApplication::style()->standardPalette());
        Rig rig;
        frmChimly main(rig.options, rig.controls, rig.controls, rig.boxes, rig.tray, rig.help, rig.host,
                       [](QWidget *) {});
        main.ShowHostIdentity();
        frmOptions dialog(rig.options, rig.boxes);
        dialog.ShowStatus(QStringLiteral("0.000347222"), QStringLiteral("10:15:00"),
                          QStringLiteral("time.example.org"));
        QList<QLineEdit *> fields = main.findChildren<QLineEdit *>();
        fields << dialog.txtLastChange << dialog.txtLastContact << dialog.txtLastServer;
        QCOMPARE(fields.size(), 5);
        for (QLineEdit *field : fields) {
            QVERIFY(!field->isEnabled());
            const QColor ground = field->palette().color(QPalette::Disabled, QPalette::Base);
            const double drawn = BestContrast(field, ground);
            QVERIFY2(drawn >= 4.5,
                     qPrintable(QStringLiteral("%1: %2").arg(field->objectName()).arg(drawn)));
        }
        // The same after the theme changes under an open window.
        QApplication::setPalette(dark ? QApplication::style()->standardPalette() : DarkPalette());
        QCoreApplication::processEvents();
        for (QLineEdit *field : fields) {
            const QPalette &p = field->palette();
            QVERIFY2(ContrastRatio(p.color(QPalette::Disabled, QPalette::Text),
                                   p.color(QPalette::Disabled, QPalette::Base)) >= 4.5,
                     qPrintable(field->objectName()));
        }
    }

    // Screen readers: every control has a name and a description that says
    // what it does; the About picture is named; the main window is announced
    // as a dialog.
    void controlsHaveAccessibleNames_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *w : {"frmChimly", "frmOptions", "frmAddServer", "frmAbout"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void controlsHaveAccessibleNames()
    {
        QFETCH(QString, window);
        Rig rig;
        QSize twips;
        const std::unique_ptr<QWidget> w = rig.Window(window, &twips);
        if (auto *main = qobject_cast<frmChimly *>(w.get()))
            main->ShowListenerState(ListenerState::Listening); // the Start/Stop caption
        int controls = 0;
        for (QWidget *child : w->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QAbstractButton *>(child) ||
                qobject_cast<QLineEdit *>(child) || qobject_cast<QSlider *>(child) ||
                qobject_cast<QListWidget *>(child);
            if (!control)
                continue;
            ++controls;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(child);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(child->objectName()));
            QVERIFY2(!a->text(QAccessible::Name).contains(u'&'), qPrintable(child->objectName()));
            // A description in plain words, not the tooltip read out; the
            // Start/Stop button says what pressing it does now.
            if (qobject_cast<QTabBar *>(child->parentWidget())) {
                // Qt's own parts: a tab bar's scroll arrows, hidden until the
                // tabs overflow, and never a keyboard stop.
                QVERIFY2(!a->state().focusable, qPrintable(child->objectName()));
                continue;
            }
            const QString description = a->text(QAccessible::Description);
            QVERIFY2(description.endsWith(u'.'), qPrintable(child->objectName() + ": " + description));
            QVERIFY2(description != child->toolTip(), qPrintable(child->objectName()));
        }
        QVERIFY(controls >= 1);
        // The frames that group controls are named for what they group.
        for (QFrame *frame : w->findChildren<QFrame *>()) {
            if (frame->metaObject() != &QFrame::staticMetaObject)
                continue;
            QVERIFY2(!QAccessible::queryAccessibleInterface(frame)->text(QAccessible::Name).isEmpty(),
                     qPrintable(frame->objectName()));
        }
        if (auto *main = qobject_cast<frmChimly *>(w.get())) {
            const auto described = [&](const char *name) {
                return QAccessible::queryAccessibleInterface(
                           main->findChild<QWidget *>(QLatin1String(name)))
                    ->text(QAccessible::Description);
            };
            QCOMPARE(described("cmdStart"), StartStopDescription(true));
            main->ShowListenerState(ListenerState::NotListening);
            QCOMPARE(described("cmdStart"), StartStopDescription(false));
        }
        if (window == QLatin1String("frmAbout")) {
            QWidget *picture = w->findChild<QWidget *>(QStringLiteral("picIcon"));
            QVERIFY(picture);
            QVERIFY(!QAccessible::queryAccessibleInterface(picture)->text(QAccessible::Name).isEmpty());
        }
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(w.get())->role();
        QVERIFY2(role == QAccessible::Dialog || role == QAccessible::Window,
                 qPrintable(QString::number(role)));
    }

    // The tray's picture: the drawings made for 16, 22 and 24 px (no
    // second hand, no hour marks); a badge in its own corner for each
    // thing that needs attention, and none while all is well.
    void trayBadges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("walkFailed");
        QTest::addColumn<bool>("notListening");
        for (int s : {16, 22, 24, 48}) {
            QTest::addRow("%d px, all well", s) << s << false << false;
            QTest::addRow("%d px, walk failed", s) << s << true << false;
            QTest::addRow("%d px, not listening", s) << s << false << true;
            QTest::addRow("%d px, both", s) << s << true << true;
        }
    }
    void trayBadges()
    {
        QFETCH(int, size);
        QFETCH(bool, walkFailed);
        QFETCH(bool, notListening);
        const QImage img = TrayClockImage(size, {walkFailed, notListening});
        QCOMPARE(img.size(), QSize(size, size));
        int magenta = 0, orange = 0, grey = 0;
        const auto corner = [size](int x, int y, bool right) {
            return y >= size * 0.55 && (right ? x >= size * 0.55 : x < size * 0.45);
        };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 250)
                    continue;
                magenta += c.red() > 200 && c.blue() > 200 && c.green() < 80;
                orange += corner(x, y, true) && c.red() > 190 && c.green() > 50 && c.green() < 110 &&
                    c.blue() < 40;
                grey += corner(x, y, false) && qAbs(c.red() - 0x4a) < 8 && qAbs(c.green() - 0x4a) < 8;
            }
        if (size <= 24)
            QCOMPARE(magenta, 0);
        QCOMPARE(orange > size / 3, walkFailed);
        QCOMPARE(grey > size / 3, notListening);
    }

    // The symbolic tray picture: the clock in the panel's one light colour,
    // a badge the only colour, set off by a gap so that at 16 px it does not
    // run into the outline, and its white mark still there.
    void symbolicTrayBadges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("walkFailed");
        QTest::addColumn<bool>("notListening");
        for (int s : {16, 22, 24}) {
            QTest::addRow("%d px, all well", s) << s << false << false;
            QTest::addRow("%d px, walk failed", s) << s << true << false;
            QTest::addRow("%d px, not listening", s) << s << false << true;
            QTest::addRow("%d px, both", s) << s << true << true;
        }
    }
    void symbolicTrayBadges()
    {
        QFETCH(int, size);
        QFETCH(bool, walkFailed);
        QFETCH(bool, notListening);
        const QImage img = SymbolicTrayClockImage(size, {walkFailed, notListening});
        QCOMPARE(img.size(), QSize(size, size));
        const QColor ink = SymbolicInk();
        const auto isInk = [&](const QColor &c) {
            return c.alpha() > 60 && qAbs(c.red() - ink.red()) < 6 && qAbs(c.green() - ink.green()) < 6 &&
                qAbs(c.blue() - ink.blue()) < 6;
        };
        // A badge's own pixels: its disc, and the white of its mark.
        const auto isBadge = [&](const QColor &c) { return c.alpha() > 60 && !isInk(c) && c != Qt::white; };
        int inkPixels = 0, badgeLeft = 0, badgeRight = 0, marks = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = img.pixelColor(x, y);
                inkPixels += isInk(c) && c.alpha() >= 250;
                if (isBadge(c))
                    ++(x < size / 2 ? badgeLeft : badgeRight);
                marks += c.alpha() >= 250 && c.red() == 255 && c.green() == 255 && c.blue() == 255;
                // Nothing of the outline right beside a badge.
                if (!isBadge(c) || c.alpha() < 250)
                    continue;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n(x + d.x(), y + d.y());
                    if (img.rect().contains(n))
                        QVERIFY2(
                            !isInk(img.pixelColor(n)) || img.pixelColor(n).alpha() < 128,
                            qPrintable(
                                QStringLiteral("outline touches a badge at %1,%2").arg(n.x()).arg(n.y())));
                }
            }
        QVERIFY2(inkPixels > size, "no clock drawn");
        QCOMPARE(badgeRight > size / 2, walkFailed);
        QCOMPARE(badgeLeft > size / 2, notListening);
        QCOMPARE(marks >= 3, walkFailed || notListening);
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
                    QVERIFY2(Contrast(c, b->palette().color(QPalette::Button)) >= 7, qPrintable(c.name()));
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
                dark = dark ||
                    (light.pixelColor(x, y).alpha() > 200 && light.pixelColor(x, y).lightness() < 80);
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

// A 1024 x 768 screen at 96 dpi, the smallest a desktop is expected to have.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(R"({"screens":[{"name":"small","x":0,"y":0,"width":1024,"height":768,)"
            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestDesktopLook test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop_look.moc"

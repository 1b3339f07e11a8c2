// The about box: layout, the texts from the build's identity, the version
// text, and the two keys that close it.
#include "BuildIdentity.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace bw;

// Each test slot builds its own frmAbout on the stack and looks its controls up by object name, so
// no dialog state passes from one slot to another. A slot ending in _data fills a table, and
// QtTest runs the slot of the same name once per row. Expected places and sizes are written in
// twips and converted against the dialog under test, so they follow its scale rather than fixed
// pixels. Only closingKeys runs the dialog; the other slots inspect it as constructed. The
// application font is the one shared setting changed here, and it is put back within the same
// slot.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void layoutAndTexts_data()
    {
        QTest::addColumn<QString>("name");
        // A height of 0 is skipped in the same way: lblDescription is checked for position only,
        // Line1 for position and width, lblAuthor for position and height.
        QTest::addColumn<QRect>("twips"); // left, top, width, height; width 0: not checked
        QTest::addColumn<QString>("text");
        // The null QString marks a row without a text check.
        QTest::newRow("picIcon") << "picIcon" << QRect(240, 240, 0, 0) << QString();
        QTest::newRow("lblTitle") << "lblTitle" << QRect(1050, 240, 3885, 240) << "Bellwarden";
        QTest::newRow("lblVersion") << "lblVersion" << QRect(1050, 480, 3885, 225) << "Version 2.1.0";
        // Wider (and taller) than its design box where the font needs it.
        QTest::newRow("lblDescription")
            << "lblDescription" << QRect(1050, 840, 0, 0) << QString::fromUtf8(build::Description);
        // The line runs from 120 to 5684, which makes its width 5564.
        QTest::newRow("Line1") << "Line1" << QRect(120, 2040, 5684 - 120, 0) << QString();
        QTest::newRow("lblAuthor") << "lblAuthor" << QRect(120, 2160, 0, 255)
                                   << QString::fromUtf8(build::Author);
        QTest::newRow("cmdOK") << "cmdOK" << QRect(4245, 2160, 1260, 345) << "OK";
    }
    void layoutAndTexts()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        QFETCH(QString, text);
        frmAbout about;
        auto *w = about.findChild<QWidget *>(name);
        // A failed check returns from the slot, so the lines below never use a null pointer.
        QVERIFY2(w, qPrintable(name));
        // pos() is relative to the parent, so the comparison below holds only for direct children
        // of the dialog.
        QCOMPARE(w->parentWidget(), &about);
        const QRect px = TwipsRect(&about, twips.x(), twips.y(), twips.width(), twips.height());
        QCOMPARE(w->pos(), px.topLeft());
        if (twips.width())
            QCOMPARE(w->width(), px.width());
        if (twips.height())
            QCOMPARE(w->height(), px.height());
        // A row with a text must name a label or a push button, because whatever is not a QLabel
        // is read as a button.
        if (!text.isNull()) {
            if (auto *l = qobject_cast<QLabel *>(w))
                QCOMPARE(l->text(), text);
            else
                QCOMPARE(qobject_cast<QPushButton *>(w)->text(), text);
        }
    }

    void window()
    {
        frmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Bellwarden"));
        QCOMPARE(about.size(), QSize(Twips(&about, 5730), Twips(&about, 2580)));
        QCOMPARE(about.minimumSize(), about.maximumSize()); // fixed border
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!about.windowIcon().isNull());
        QCOMPARE(about.geometry().topLeft(), QPoint(Twips(&about, 2340), Twips(&about, 1935)));
        auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->toolTip(), QStringLiteral("Click OK to Dismiss Dialog"));
        auto *icon = about.findChild<QLabel *>(QStringLiteral("picIcon"));
        // 32 pixels at 96 dpi and an 8-point face, larger with a larger face.
        const int side = Twips(&about, 480);
        // The device-independent size divides out the pixel ratio: a 64-pixel pixmap at ratio 2
        // counts as 32.
        QCOMPARE(icon->pixmap().deviceIndependentSize().toSize(), QSize(side, side));
        QCOMPARE(icon->size(), QSize(side, side));
    }

    // Long texts in boxes sized for another font: nothing may be cut off.
    void textsFitTheirBoxes()
    {
        frmAbout about;
        auto *desc = about.findChild<QLabel *>(QStringLiteral("lblDescription"));
        QVERIFY(desc->wordWrap());
        // Wrapped text has no single height, so it is measured at the width the label really has.
        QVERIFY2(desc->heightForWidth(desc->width()) <= desc->height(), "description cut off");
        auto *author = about.findChild<QLabel *>(QStringLiteral("lblAuthor"));
        QVERIFY2(author->sizeHint().width() <= author->width(), "author credit cut off");
        auto *ok = about.findChild<QPushButton *>(QStringLiteral("cmdOK"));
        // Both are children of the dialog, so their coordinates compare directly.
        QVERIFY(author->geometry().right() < ok->geometry().left());
    }

    // However large the face, the description is in the same font as the
    // rest of the box: it takes the room to its right, then the box grows
    // down, and the separator, the credit and OK move below it.
    void descriptionKeepsTheFont_data()
    {
        QTest::addColumn<double>("points");
        QTest::newRow("8 pt") << 8.0;
        QTest::newRow("9 pt") << 9.0;
        QTest::newRow("12 pt") << 12.0;
        QTest::newRow("16 pt") << 16.0;
    }
    void descriptionKeepsTheFont()
    {
        QFETCH(double, points);
        const QFont before = QApplication::font();
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        frmAbout about;
        // Restored before the first check, since a failing one leaves the slot at once and later
        // slots would inherit the font.
        QApplication::setFont(before);
        auto *desc = about.findChild<QLabel *>(QStringLiteral("lblDescription"));
        auto *title = about.findChild<QLabel *>(QStringLiteral("lblTitle"));
        QCOMPARE(desc->font().pointSizeF(), title->font().pointSizeF());
        QCOMPARE(desc->font().pointSizeF(), about.font().pointSizeF());
        QVERIFY2(desc->heightForWidth(desc->width()) <= desc->height(), "description cut off");
        QVERIFY(desc->width() >= Twips(&about, 3885));
        QVERIFY(desc->geometry().right() < about.width() - Twips(&about, 60));
        QVERIFY(desc->height() >= Twips(&about, 1170));
        // The dialog must grow by exactly what the description gained. At 15 twips to the pixel,
        // 1170 is 78 pixels and 2580 is 172; a description 100 pixels high gives 22 more, so a
        // dialog of 194.
        const int grown = desc->height() - Twips(&about, 1170);
        QCOMPARE(about.height(), Twips(&about, 2580) + grown);
        QCOMPARE(about.minimumSize(), about.maximumSize());
        for (const char *name : {"Line1", "lblAuthor", "cmdOK"}) {
            auto *w = about.findChild<QWidget *>(QLatin1String(name));
            // bottom() is the last row inside the rectangle, so a strictly greater y means no
            // shared row.
            QVERIFY2(w->y() > desc->geometry().bottom(), name);
            QVERIFY2(w->geometry().bottom() < about.height(), name);
        }
    }

    void versionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("text");
        QTest::newRow("this build") << 2 << 1 << 0 << "2.1.0";
        QTest::newRow("revision 7") << 2 << 1 << 7 << "2.1.7";
        QTest::newRow("minor 10, no leading zeros") << 2 << 10 << 0 << "2.10.0";
    }
    void versionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, text);
        QCOMPARE(VersionText(major, minor, revision), text);
        frmAbout about;
        // Load replaces the label's text in a dialog already built; the title must stay the same
        // whatever the numbers.
        about.Load(major, minor, revision);
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("Version ") + text);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Bellwarden"));
    }

    void closingKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << int(QDialog::Accepted);
        QTest::newRow("Esc closes") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }
    void closingKeys()
    {
        QFETCH(int, key);
        QFETCH(int, result);
        frmAbout about;
        bool pressed = false;
        // Queued before exec(), which blocks; the timer fires once the dialog's own event loop is
        // running.
        QTimer::singleShot(0, &about, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // The result -1 is neither Accepted (1) nor Rejected (0), so the comparison after
            // exec() fails.
            if (modal != &about)
                return about.done(-1); // not modal: fail below rather than hang
            pressed = true;
            // Sent to the dialog, wherever the focus happens to be.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &about,
                            Qt::Key(key));
        });
        QCOMPARE(about.exec(), result);
        // Shows that the result came after the key was sent, not from a dialog that ended by
        // itself.
        QVERIFY(pressed);
        QVERIFY(!about.isVisible());
    }
};

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same file.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"

// This desktop's backends for the shell: message boxes on standard error,
// the help window, the host identity, and the drawn alarm-clock icon.
#include "platform/NetHostIdentity.h"
#include "platform/QtHelpViewer.h"
#include "platform/QtMessageBoxes.h"
#include "ui/AlarmClockIcon.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QtTest>
#include <cstdio>

using namespace bw;

namespace {
// The build puts the help file beside every executable, tests included.
QString HelpFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Bellwarden.hlp");
}
} // namespace

class TestShellBackends : public QObject {
    Q_OBJECT
private slots:
    void stderrBoxesWriteAndAnswerOk_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::newRow("Ok") << int(BoxButtons::Ok);
        QTest::newRow("OkCancel still answers Ok") << int(BoxButtons::OkCancel);
    }
    void stderrBoxesWriteAndAnswerOk()
    {
        QFETCH(int, buttons);
        std::FILE *out = std::tmpfile();
        QVERIFY(out);
        StderrMessageBoxes boxes(out);
        QCOMPARE(boxes.Show(nullptr, QStringLiteral("Unable to listen on port 13"),
                            QStringLiteral("Failure!"), BoxIcon::Critical, BoxButtons(buttons)),
                 BoxAnswer::Ok);
        QCOMPARE(boxes.Show(nullptr, QStringLiteral("zweite Zeile: äö"), QStringLiteral("bellwarden Error"),
                            BoxIcon::Warning, BoxButtons(buttons)),
                 BoxAnswer::Ok);
        std::rewind(out);
        char buf[256] = {};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
        std::fclose(out);
        QCOMPARE(QString::fromLocal8Bit(buf, qsizetype(n)),
                 QStringLiteral("Failure!: Unable to listen on port 13\n"
                                "bellwarden Error: zweite Zeile: äö\n"));
    }

    void headlessPlatforms_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("headless");
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("minimal") << "minimal" << true;
        QTest::newRow("xcb") << "xcb" << false;
        QTest::newRow("wayland") << "wayland" << false;
    }
    void headlessPlatforms()
    {
        QFETCH(QString, platform);
        QFETCH(bool, headless);
        QCOMPARE(StderrMessageBoxes::PlatformIsHeadless(platform), headless);
    }

    void helpWindowShowsFileAndOutlivesTheRequest()
    {
        QtHelpViewer viewer;
        viewer.ShowContents(HelpFile());
        QPointer<HelpWindow> window = viewer.Window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QVERIFY(!window->parentWidget());
        QVERIFY(!window->isModal());
        QCOMPARE(window->documentTitle(), QStringLiteral("Bellwarden Help"));
        // A second request reuses the one window.
        viewer.ShowContents(HelpFile());
        QCOMPARE(viewer.Window(), window.data());
        // Closing it by the user frees it; the next request makes a new one.
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!window);
        viewer.ShowContents(HelpFile());
        QVERIFY(viewer.Window());
    }

    // Escape and Ctrl+W put the help window away; other keys read on.
    void helpWindowKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << true;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << false;
        QTest::newRow("W alone") << int(Qt::Key_W) << int(Qt::NoModifier) << false;
    }
    void helpWindowKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QtHelpViewer viewer;
        viewer.ShowContents(HelpFile());
        QPointer<HelpWindow> window = viewer.Window();
        QTest::keyClick(window.data(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(!window || !window->isVisible(), closes);
    }

    // Two boxes that come up together: the second waits until the first
    // is closed, so one never hides another.
    void boxesOneAfterAnother()
    {
        QtMessageBoxes boxes;
        QStringList seen; // the texts of the boxes on screen at each look
        const auto look = [&seen] {
            QStringList now;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    now << box->text();
            seen << now.join(QLatin1Char('+'));
            return now;
        };
        QTimer::singleShot(0, [&] {
            QCOMPARE(look(), QStringList{"first"});
            // The second arrives while the first is open; it returns only
            // after it has been shown and answered itself.
            QTimer::singleShot(0, [&] {
                QCOMPARE(look(), QStringList{"first"});
                QApplication::activeModalWidget()->close();
                QTimer::singleShot(0, [&] {
                    QCOMPARE(look(), QStringList{"second"});
                    QApplication::activeModalWidget()->close();
                });
            });
            boxes.Show(nullptr, QStringLiteral("second"), QStringLiteral("t"), BoxIcon::Warning,
                       BoxButtons::Ok);
            seen << QStringLiteral("second answered");
        });
        boxes.Show(nullptr, QStringLiteral("first"), QStringLiteral("t"), BoxIcon::Critical,
                   BoxButtons::Ok);
        QCOMPARE(seen, QStringList({"first", "first", "second", "second answered"}));
    }

    void helpWindowReportsAnUnreadableFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "Bellwarden.hlp";
        QTest::newRow("a folder") << "folder.hlp";
    }
    void helpWindowReportsAnUnreadableFile()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.hlp")));
        const QString path = dir.filePath(name);
        QtHelpViewer viewer;
        viewer.ShowContents(path);
        const QString shown = viewer.Window()->toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("could not be opened")), qPrintable(shown));
        QVERIFY2(shown.contains(QDir::toNativeSeparators(path)), qPrintable(shown));
        QVERIFY(viewer.Window()->isVisible());
    }

    // What a user must be able to find in the help.
    void helpFileCoversRightsAndSettings_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t :
             {"CAP_NET_BIND_SERVICE", "CAP_SYS_TIME", "bellwarden-privd", "sudo cmake --install build",
              "org.bellwarden.set-time", "org.bellwarden.set-time-large", "org.bellwarden.serve-daytime",
              "sudo setcap -r /usr/local/lib/bellwarden/bellwarden-helper", "~/.config/bellwarden.ini",
              "[Options]", "~/.config/autostart/Bellwarden.desktop", "Server Manager", "Update Now",
              "Add Server", "Frequency (In Minutes)", "About Bellwarden"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void helpFileCoversRightsAndSettings()
    {
        QFETCH(QString, text);
        static QString plain = [] {
            QtHelpViewer viewer;
            viewer.ShowContents(HelpFile());
            return viewer.Window()->toPlainText();
        }();
        QVERIFY2(plain.contains(text), qPrintable(text));
    }

    void hostIdentity()
    {
        NetHostIdentity host;
        QVERIFY(!host.LocalHostName().isEmpty());
        const QHostAddress address(host.LocalHostAddress());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        // Only the loopback when nothing else is up.
        QCOMPARE(NetHostIdentity::AddressFrom({}), QStringLiteral("127.0.0.1"));
    }

    void alarmClockIcon()
    {
        // One drawing for every size: 16 and 32 px as the window and tray
        // ask for them (more sizes: tst_desktop_look).
        const QIcon icon = AlarmClockIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(QSize(16, 16)).size(), QSize(16, 16));
        QCOMPARE(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
        // Red rim and bells, white dial, black marks and hands, magenta second hand.
        const QImage img = AlarmClockPixmap(32).toImage();
        bool red = false, white = false, black = false, magenta = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 250)
                    continue;
                red = red || (c.red() > 180 && c.green() < 40 && c.blue() < 40);
                white = white || (c.red() > 250 && c.green() > 250 && c.blue() > 250);
                black = black || (c.red() < 30 && c.green() < 30 && c.blue() < 30);
                magenta = magenta || (c.red() > 200 && c.green() < 80 && c.blue() > 200);
            }
        QVERIFY(red);
        QVERIFY(white);
        QVERIFY(black);
        QVERIFY(magenta);
        QVERIFY(img.pixelColor(0, 0).alpha() == 0); // a round clock on a clear ground
    }
};

QTEST_MAIN(TestShellBackends)
#include "tst_shell_backends.moc"

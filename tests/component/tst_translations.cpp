// The translations: which file a locale loads (with the fallbacks from a
// country to its language and to English), that the shipped files reach the
// program's windows, and that each shipped translation keeps its source's
// placeholders and keyboard accelerators.
#include "MemoryStore.h"
#include "RecordingAutoStart.h"
#include "RecordingMessageBoxes.h"
#include "app/Translations.h"
#include "core/Options.h"
#include "ui/Readable.h"
#include "ui/Twips.h"
#include "ui/frmAbout.h"
#include "ui/frmOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

using namespace bw;
using namespace bw::test;

namespace {

// Looks a text up the way the program does, through the translators installed on the application
// at that moment. With none that knows the context and source it gives back the source itself,
// which is what the English cases rely on.
QString Tr(const char *context, const char *source)
{
    return QCoreApplication::translate(context, source);
}

// The %1..%99 placeholders of a text, sorted: a translation may reorder
// them, never drop or add one.
QStringList Placeholders(const QString &text)
{
    // An optional L (locale-aware number formatting) may stand between the percent sign and one or
    // two digits. Qt's plural mark %n isn't matched.
    static const QRegularExpression re(QStringLiteral("%L?\\d{1,2}"));
    QStringList found;
    // The L is dropped before comparing, so %L1 in a source and %1 in its translation count as the
    // same placeholder.
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured().remove(u'L');
    // Repeats are kept: "%2 of %1" and "%1 von %2" both give %1, %2, while a text using %1 twice
    // differs from one using it once. The order is that of strings, %10 before %2, which does no
    // harm as both sides are sorted alike.
    found.sort();
    return found;
}

// Single '&' marks (accelerators); "&&" is a literal ampersand.
int Accelerators(const QString &text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // Skipping the second mark of a pair keeps it from being counted on the next round: "A &&
        // &B" gives 1, and so does "&&&B", a literal ampersand followed by an accelerator.
        if (i + 1 < text.size() && text[i + 1] == u'&')
            ++i;
        else
            ++n;
    }
    return n;
}

} // namespace

// The cases that load translations hold the Translations object as a local, so its texts go with
// it and the next row or case starts from English; removedWhenDestroyed() checks that this holds.
// The shipped-file case needs no installed translation, as it reads the .ts sources directly.
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void loadsByLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("file");   // the program's .qm taken; empty: English
        QTest::addColumn<QString>("about");  // the about box's title
        QTest::addColumn<QString>("cancel"); // Qt's own standard Cancel button
        QTest::newRow("German") << "de_DE"
                                << "bellwarden_de.qm"
                                << "Über Bellwarden"
                                << "Abbrechen";
        QTest::newRow("French") << "fr_FR"
                                << "bellwarden_fr.qm"
                                << "À propos de Bellwarden"
                                << "Annuler";
        QTest::newRow("German of Austria: the language's file") << "de_AT"
                                                                << "bellwarden_de.qm"
                                                                << "Über Bellwarden"
                                                                << "Abbrechen";
        QTest::newRow("French of Canada: the language's file") << "fr_CA"
                                                               << "bellwarden_fr.qm"
                                                               << "À propos de Bellwarden"
                                                               << "Annuler";
        QTest::newRow("English: no file, the source texts") << "en_US" << QString() << "About Bellwarden"
                                                            << "Cancel";
        QTest::newRow("C locale: English") << "C" << QString() << "About Bellwarden"
                                           << "Cancel";
        // Qt ships Spanish buttons, the program no Spanish texts: all English.
        QTest::newRow("a language not shipped: English throughout")
            << "es_ES" << QString() << "About Bellwarden"
            << "Cancel";
    }
    void loadsByLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, file);
        QFETCH(QString, about);
        QFETCH(QString, cancel);
        Translations translations;
        // Install() reports whether a file of the program's own was taken, so the rows with an
        // empty file name expect false.
        QCOMPARE(translations.Install(QLocale(locale), QStringLiteral(BW_QM_DIR), Translations::QtFolder()),
                 !file.isEmpty());
        QCOMPARE(QFileInfo(translations.OwnFile()).fileName(), file);
        // The box is created after Install(), so the title it gets on construction is already the
        // translated one.
        QCOMPARE(frmAbout().windowTitle(), about);
        // Without a file of the program's own, Qt's must not be loaded either, or English windows
        // would get foreign standard buttons. Where one was loaded but Qt's is absent on this
        // machine, only the button check is skipped; the checks above have already run for the
        // row.
        if (file.isEmpty())
            QVERIFY(translations.QtFile().isEmpty());
        else if (translations.QtFile().isEmpty())
            QSKIP("Qt's own translations are not installed (qt6-translations-l10n)");
        QCOMPARE(Tr("QPlatformTheme", "Cancel"), cancel);
    }

    // The longer translated texts keep the look of the English ones: the
    // about box's description in the font of the rest of the box, and each
    // of OK, Cancel and Apply with the style's margins beside its caption,
    // the row ending where it did, no button over another.
    void translatedTextsHaveRoom_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("German") << "de_DE";
        QTest::newRow("French") << "fr_FR";
        QTest::newRow("English") << "C";
    }
    void translatedTextsHaveRoom()
    {
        QFETCH(QString, locale);
        Translations translations;
        // The result isn't checked here, because the English row rightly loads nothing.
        translations.Install(QLocale(locale), QStringLiteral(BW_QM_DIR), Translations::QtFolder());
        frmAbout about;
        const auto *desc = about.findChild<QLabel *>(QStringLiteral("lblDescription"));
        QCOMPARE(desc->font(), about.findChild<QLabel *>(QStringLiteral("lblTitle"))->font());
        // The height the text needs at the label's present width must fit the height the label
        // has.
        QVERIFY2(desc->heightForWidth(desc->width()) <= desc->height(), "description cut off");

        // These are declared ahead of the options and the dialog, so they are destroyed after
        // them.
        MemoryStore store;
        RecordingAutoStart autostart;
        RecordingMessageBoxes boxes;
        mdlOptions options(store, autostart,
                           ProgramIdentity{QStringLiteral("bellwarden"), QStringLiteral("/nonexistent")});
        frmOptions dialog(options, boxes);
        const QList<QPushButton *> row{dialog.cmdOK, dialog.cmdCancel, dialog.cmdApply};
        for (const QPushButton *b : row)
            QVERIFY2(b->width() >= ButtonWidthNeeded(b), qPrintable(b->text()));
        // right() is the last pixel column inside a button, so the next one may begin directly
        // beside it but not on it.
        for (qsizetype i = 1; i < row.size(); ++i)
            QVERIFY(row[i]->x() > row[i - 1]->geometry().right());
        // The right edge is pinned to the design position, 4920 + 1095 = 6015 twips from the left.
        // Only that edge is compared, so Apply itself may be wider than 1095.
        QCOMPARE(dialog.cmdApply->geometry().right(), TwipsRect(&dialog, 4920, 6360, 1095, 375).right());
        // With the right end fixed, wider captions push the row to the left; OK, the leftmost,
        // must still begin inside the dialog.
        QVERIFY(dialog.cmdOK->x() >= 0);
    }

    void removedWhenDestroyed()
    {
        {
            // The inner block ends the object's life before the second title is read from a newly
            // made box.
            Translations translations;
            QVERIFY(translations.Install(QLocale(QStringLiteral("de_DE")), QStringLiteral(BW_QM_DIR),
                                         Translations::QtFolder()));
            QCOMPARE(frmAbout().windowTitle(), QStringLiteral("Über Bellwarden"));
        }
        QCOMPARE(frmAbout().windowTitle(), QStringLiteral("About Bellwarden"));
    }

    void missingFolderIsEnglish()
    {
        Translations translations;
        // Only the program's folder is missing; Qt's is the real one. German must still not be
        // taken from Qt alone, which would mix the two languages.
        QVERIFY(!translations.Install(QLocale(QStringLiteral("de_DE")),
                                      QDir::tempPath() + "/bw-no-such-folder", Translations::QtFolder()));
        QVERIFY(translations.QtFile().isEmpty());
        QCOMPARE(Tr("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    // Every text of each shipped translation is translated, and keeps its
    // source's placeholders and accelerators.
    void shippedFilesKeepTheirMarks_data()
    {
        QTest::addColumn<QString>("ts");
        const QDir dir(QStringLiteral(BW_TS_DIR));
        const QStringList files = dir.entryList({QStringLiteral("bellwarden_*.ts")}, QDir::Files,
                                                QDir::Name);
        // Naming two files that must be there keeps a wrong or empty folder from passing with no
        // rows. Further languages are picked up by the pattern.
        QVERIFY(files.contains(QStringLiteral("bellwarden_de.ts")));
        QVERIFY(files.contains(QStringLiteral("bellwarden_fr.ts")));
        for (const QString &f : files)
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
    void shippedFilesKeepTheirMarks()
    {
        QFETCH(QString, ts);
        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context, source, translation, type;
        int messages = 0;
        // Faults are gathered rather than failing at once, so one run lists every text that needs
        // work in a file.
        QStringList faults;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"name") {
                // The name comes once per context, ahead of its messages, so it is kept for all
                // that follow; likewise a source is kept until its translation is reached.
                context = xml.readElementText();
            } else if (xml.name() == u"source") {
                source = xml.readElementText();
            } else if (xml.name() == u"translation") {
                // The attributes must be read first: readElementText() moves on to the end tag,
                // where they are gone. It also accepts plain text only, and a child element inside
                // raises a reader error.
                type = xml.attributes().value(QStringLiteral("type")).toString();
                translation = xml.readElementText();
                ++messages;
                const QString where = context + u'/' + source;
                // Entries no longer used by the program stay in the file with these types, and
                // their texts don't matter.
                if (type == u"obsolete" || type == u"vanished")
                    continue;
                // A finished text has no type, so any type left here, such as "unfinished", counts
                // as not translated even when some text is present. Only the first fault of a
                // message is listed.
                if (!type.isEmpty() || translation.isEmpty())
                    faults << QStringLiteral("not translated: ") + where;
                else if (Placeholders(source) != Placeholders(translation))
                    faults << QStringLiteral("placeholders differ: ") + where;
                else if (Accelerators(source) != Accelerators(translation))
                    faults << QStringLiteral("accelerators differ: ") + where;
            }
        }
        // atEnd() is also true after a parse error, so without this check a file broken halfway
        // would pass on its first part.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // A well-formed file without a single translation element would otherwise pass with no
        // faults.
        QVERIFY(messages > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

// The cases create widgets, which need the full application object that this macro sets up.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"

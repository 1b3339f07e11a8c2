// Where the program finds its help file and icon files: beside it in a build
// tree, in <prefix>/share/bellwarden once installed in <prefix>/bin.
#include "core/ProgramIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace bw;

// Checks which folder ProgramIdentity names as the home of its help file. Each row lists files to
// lay out under a temporary folder, the program's own folder and the folder expected back; the
// test builds that tree, constructs the identity on it and compares. The rows fix the order of
// choice: the program's folder if the help file is there, then the share folder under the prefix,
// then the program's folder again.
class TestProgramIdentity : public QObject {
    Q_OBJECT
private slots:
    void resourceFolder_data()
    {
        QTest::addColumn<QStringList>("files"); // made under the temporary folder
        QTest::addColumn<QString>("program");   // the program's folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("build tree: beside the program")
            << QStringList{"build/bin/Bellwarden.hlp"} << "build/bin"
            << "build/bin";
        QTest::newRow("installed: prefix/share/bellwarden")
            << QStringList{"usr/share/bellwarden/Bellwarden.hlp"} << "usr/bin"
            << "usr/share/bellwarden";
        QTest::newRow("installed under another prefix")
            << QStringList{"opt/bw/share/bellwarden/Bellwarden.hlp"} << "opt/bw/bin"
            << "opt/bw/share/bellwarden";
        QTest::newRow("a help file beside the program wins")
            << QStringList{"usr/bin/Bellwarden.hlp", "usr/share/bellwarden/Bellwarden.hlp"} << "usr/bin"
            << "usr/bin";
        // The dummy file is there so that the program's folder exists while no help file does.
        QTest::newRow("nothing anywhere: the program's folder") << QStringList{"usr/bin/.keep"} << "usr/bin"
                                                                << "usr/bin";
    }
    void resourceFolder()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString &f : files) {
            const QString path = dir.filePath(f);
            // Opening a file for writing does not create missing folders, so the parents are made
            // first.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const ProgramIdentity id{QStringLiteral("bellwarden"), dir.filePath(program)};
        // The comparison is by text, so a result that still held ".." would fail.
        QCOMPARE(id.ResourceFolder(), dir.filePath(expected));
    }
};

QTEST_GUILESS_MAIN(TestProgramIdentity)
#include "tst_program_identity.moc"

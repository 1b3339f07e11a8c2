// The name a run keeps its settings under is the one it was started by:
// a link's own name, dots kept; its help files are found beside the real
// executable, and logon starts it again by the same path.
#include "core/Options.h"
#include "core/ProgramIdentity.h"
#include "MemoryStore.h"
#include "RecordingAutoStart.h"

#include <QtTest>

using namespace bw;

class TestInvocationName : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString real_; // <dir>/lib/bellwarden: the executable file

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkpath("lib"));
        QVERIFY(QDir(dir_.path()).mkpath("bin"));
        real_ = dir_.path() + "/lib/bellwarden";
        QFile exe(real_);
        QVERIFY(exe.open(QIODevice::WriteOnly));
        exe.close();
        QVERIFY(exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::link(real_, dir_.path() + "/bin/time.keeper"));
        QVERIFY(QFile::link(real_, dir_.path() + "/bin/bw"));
    }

    void identity_data()
    {
        QTest::addColumn<QString>("argv0"); // relative to the temporary folder when it holds a '/'
        QTest::addColumn<QString>("path");  // search path, relative to the temporary folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("startedAs"); // relative to the temporary folder
        QTest::newRow("the file itself") << "/lib/bellwarden"
                                         << ""
                                         << "bellwarden"
                                         << "/lib/bellwarden";
        QTest::newRow("a link with a dot keeps the dot") << "/bin/time.keeper"
                                                         << ""
                                                         << "time.keeper"
                                                         << "/bin/time.keeper";
        QTest::newRow("a link found on the search path") << "bw"
                                                         << "/nowhere:/bin"
                                                         << "bw"
                                                         << "/bin/bw";
        QTest::newRow("a path with dots in it") << "/bin/../bin/./time.keeper"
                                                << ""
                                                << "time.keeper"
                                                << "/bin/time.keeper";
        QTest::newRow("a name not on the search path") << "ghost.exe"
                                                       << "/bin"
                                                       << "ghost.exe"
                                                       << "/lib/bellwarden";
        QTest::newRow("no argv0: the file's own name") << ""
                                                       << ""
                                                       << "bellwarden"
                                                       << "/lib/bellwarden";
        QTest::newRow("argv0 ending in a slash") << "/bin/"
                                                 << ""
                                                 << "bellwarden"
                                                 << "/lib/bellwarden";
    }
    void identity()
    {
        QFETCH(QString, argv0);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, startedAs);
        const QString root = dir_.path();
        if (argv0.startsWith(u'/'))
            argv0 = root + argv0;
        QStringList dirs;
        for (const QString &d : path.split(u':', Qt::SkipEmptyParts))
            dirs << root + d;

        const ProgramIdentity id = IdentityFromInvocation(argv0, real_, dirs.join(u':'));
        QCOMPARE(id.ExeName, name);
        QCOMPARE(id.ProgramFolder, root + "/lib"); // help and icons lie beside the file
        QCOMPARE(id.StartedAs, root + startedAs);
    }

    // Through a link named time.keeper: its own settings, and a logon entry
    // that starts it by the link again.
    void settingsAndAutostartThroughALink()
    {
        const ProgramIdentity id = IdentityFromInvocation(dir_.path() + "/bin/time.keeper", real_,
                                                          QString());
        test::MemoryStore store;
        store.Seed("bellwarden", "Frequency", "9");
        test::RecordingAutoStart autostart;
        mdlOptions options(store, autostart, id);
        options.LoadSettings();
        QCOMPARE(options.Settings().Frequency, 1.0f); // not bellwarden's
        options.RegisterAutoStart();
        QCOMPARE(autostart.calls.last(),
                 qMakePair(QStringLiteral("Bellwarden"), dir_.path() + "/bin/time.keeper"));
    }
};

QTEST_GUILESS_MAIN(TestInvocationName)
#include "tst_invocation_name.moc"

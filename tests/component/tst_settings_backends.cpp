// The INI store and the autostart entry on disk, in a temporary folder.
#include "core/Options.h"
#include "platform/IniSettingsStore.h"
#include "platform/XdgAutoStart.h"

#include <QtTest>

#include <unistd.h>

using namespace bw;

namespace {
// Stands in for the settings form: SaveSettings gets fixed answers of 5, 1 and 0, which the
// round-trip test looks for in the file as Frequency, ActAsClient and ActAsServer, while each test
// fills in its own server list.
struct Inputs final : OptionsInputs {
    QStringList servers;
    int FrequencyValue() const override { return 5; }
    int ActAsClientValue() const override { return 1; }
    int ActAsServerValue() const override { return 0; }
    int ServerCount() const override { return int(servers.size()); }
    // Past the end of the list the answer is an empty string, so a slot beyond the last server
    // reads as blank and not out of bounds.
    QString ServerText(int i) const override { return i < servers.size() ? servers[i] : QString(); }
};

// A file that cannot be opened gives an empty string, the same as an empty file, so callers
// compare the content and need no separate check that the file exists.
QString ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// one it is named after. The tests share nothing but the default locale: each works in its own
// QTemporaryDir, which is removed when the test returns, so their order does not matter.
class TestSettingsBackends : public QObject {
    Q_OBJECT
private slots:
    // US English writes noon with an AM/PM mark, so a time formatted by the user's locale would
    // show up in the file and fail the LastContact check below.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void iniFileIsReadableAndRoundTrips()
    {
        QTemporaryDir dir;
        IniSettingsStore store(dir.path());
        XdgAutoStart autostart(dir.path() + "/autostart");
        mdlOptions options(store, autostart, {QStringLiteral("bellwarden"), QStringLiteral("/opt/bw")});
        options.LoadSettings();
        Inputs in;
        // The second and third names hold characters that INI syntax uses itself: a comma, an
        // equals sign, a semicolon and a hash. They must come back as plain text and not split the
        // value or start a comment.
        in.servers = {"time.example", "a, b", "=odd;#"};
        QVERIFY(options.SaveSettings(in));
        // The offset is one second as a fraction of a day, 1/86400, which the file shows with 15
        // significant digits as 1.15740740740741E-05. The contact time 0.5 is half a day, hence
        // 12:00:00.
        QVERIFY(options.RecordSynchronisation(1 / 86400.0, 0.5, QStringLiteral("time.example")));

        const QString text = ReadAll(dir.path() + "/bellwarden.ini");
        // Three servers fill slots 0 to 2; Server3= is the first unused slot, which is written as
        // well.
        for (const char *line : {"[Options]", "Frequency=5", "ActAsClient=1", "ActAsServer=0",
                                 "NumberOfServers=3", "Server0=time.example",
                                 "Server3=", "LastDelta=1.15740740740741E-05", "LastServer=time.example"})
            QVERIFY2(text.contains(QLatin1String(line)), line);
        // One form whatever the user's locale (here US English), for scripts.
        QVERIFY2(text.contains(QStringLiteral("LastContact=12:00:00\n")), qPrintable(text));

        // A second store object (the next run) reads the same values.
        IniSettingsStore again(dir.path());
        mdlOptions next(again, autostart, options.Identity());
        next.LoadSettings();
        QCOMPARE(next.Settings().NumberOfServers, 3.0f);
        QCOMPARE(next.Settings().Servers[1], QStringLiteral("a, b"));
        QCOMPARE(next.Settings().Servers[2], QStringLiteral("=odd;#"));
        // QCOMPARE on doubles allows a tiny relative difference, so digits lost by writing 15 of
        // them do not matter here.
        QCOMPARE(next.Settings().LastDelta, 1.15740740740741E-05);
        QCOMPARE(next.Settings().LastContact, 0.5);
    }

    // Addresses as typed in the server editor come back unchanged.
    void ipv6LiteralsRoundTrip()
    {
        QTemporaryDir dir;
        IniSettingsStore store(dir.path());
        XdgAutoStart autostart(dir.path() + "/autostart");
        mdlOptions options(store, autostart, {QStringLiteral("bellwarden"), QStringLiteral("/opt/bw")});
        options.LoadSettings();
        Inputs in;
        // A bare address, one in brackets and one with a scope after the percent sign: the colons,
        // brackets and percent must pass through the file unaltered.
        in.servers = {"2001:db8::13", "[::1]", "fe80::1%lo"};
        QVERIFY(options.SaveSettings(in));
        IniSettingsStore again(dir.path());
        mdlOptions next(again, autostart, options.Identity());
        next.LoadSettings();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(next.Settings().Servers[size_t(i)], in.servers[i]);
    }

    void handEditedListValueReadsAsText()
    {
        QTemporaryDir dir;
        QFile f(dir.path() + "/bellwarden.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nNumberOfServers=1\nServer0=alpha,beta\nFormCaption=\n");
        // Closing flushes the buffered text to disk, which has to happen before the store reads
        // the file.
        f.close();
        IniSettingsStore store(dir.path());
        // An unquoted comma makes the value a list; its parts come back joined with a comma and a
        // space, so alpha,beta reads as "alpha, beta".
        QCOMPARE(store.GetValue("bellwarden", "Options", "Server0", {}), QStringLiteral("alpha, beta"));
        // A key that is present but blank counts as set: the default "x" is not used. Only a key
        // that is absent, as in the next check, falls back to its default.
        QCOMPARE(store.GetValue("bellwarden", "Options", "FormCaption", "x"), QString());
        QCOMPARE(store.GetValue("bellwarden", "Options", "Missing", "dflt"), QStringLiteral("dflt"));
    }

    void refusedCommitKeepsFileAndMemory()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders; the end-to-end tests cover this as a user");
        QTemporaryDir dir;
        {
            // This store lives only in the inner block, so the value 3 is on disk and its object
            // gone before the folder is locked.
            IniSettingsStore store(dir.path());
            store.SaveValue("bellwarden", "Options", "Frequency", "3");
            QVERIFY(store.Commit("bellwarden"));
        }
        const QString before = ReadAll(dir.path() + "/bellwarden.ini");
        // Only the folder loses its write permission; the file in it keeps its own. The execute
        // bit stays so that the file can still be reached and read through the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        IniSettingsStore store(dir.path());
        store.SaveValue("bellwarden", "Options", "Frequency", "9");
        store.SaveValue("bellwarden", "Options", "Server0", "new");
        QVERIFY(!store.Commit("bellwarden"));
        QVERIFY(!store.LastError().isEmpty());
        // After the refused commit the store answers with what the file holds: the changed key is
        // back at 3, not 9, and the newly added key is gone again.
        QCOMPARE(store.GetValue("bellwarden", "Options", "Frequency", {}), QStringLiteral("3"));
        QCOMPARE(store.GetValue("bellwarden", "Options", "Server0", "absent"), QStringLiteral("absent"));
        // The folder must be writable again for QTemporaryDir to delete the file in it.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(ReadAll(dir.path() + "/bellwarden.ini"), before);
    }

    void unreadableFileIsNeverOverwritten()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file; the end-to-end tests cover this as a user");
        QTemporaryDir dir;
        const QString path = dir.path() + "/bellwarden.ini";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Options]\nFrequency=4\n");
        f.close();
        // Write permission alone remains, so the file could be overwritten but not read.
        QFile::setPermissions(path, QFile::WriteOwner);
        IniSettingsStore store(dir.path());
        // The caller's default comes back, not the 4 on disk, because the store cannot see the
        // file's content.
        QCOMPARE(store.GetValue("bellwarden", "Options", "Frequency", "1"), QStringLiteral("1"));
        store.SaveValue("bellwarden", "Options", "LastServer", "x");
        // A commit that went through here would write a file without the Frequency=4 the store
        // never saw, so it has to be refused even though the folder is writable.
        QVERIFY(!store.Commit("bellwarden"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(ReadAll(path), QStringLiteral("[Options]\nFrequency=4\n"));
    }

    void autostartEntryIsAValidDesktopEntry_data()
    {
        QTest::addColumn<QString>("program");
        // The exact text expected after Exec= in the file, with its quoting and escapes.
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/opt/bw/bellwarden"
                               << "/opt/bw/bellwarden";
        QTest::newRow("spaces") << "/home/a b/bellwarden"
                                << "\"/home/a b/bellwarden\"";
        // Two layers of escaping apply. Inside the quotes a quote or dollar gets a backslash, and
        // the entry's string format then doubles that backslash, so $ stands in the file as two
        // backslashes and $.
        QTest::newRow("quote and dollar") << "/x/\"q\"$y/bw"
                                          << "\"/x/\\\\\"q\\\\\"\\\\$y/bw\"";
        // A percent sign starts a field code in Exec=, so a literal one is doubled; it needs no
        // quotes.
        QTest::newRow("percent") << "/x/100%/bw"
                                 << "/x/100%%/bw";
        // One backslash becomes two by quoting and four by the string format, which is what the
        // literal's eight stand for.
        QTest::newRow("backslash") << "/x\\y/bw"
                                   << "\"/x\\\\\\\\y/bw\"";
    }
    void autostartEntryIsAValidDesktopEntry()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QTemporaryDir dir;
        XdgAutoStart writer(dir.path() + "/autostart");
        // Zero means success. The autostart folder does not exist yet, so the call has to create
        // it too.
        QCOMPARE(writer.SetStringValue("Bellwarden", program), 0);
        const QString path = dir.path() + "/autostart/Bellwarden.desktop";
        const QStringList lines = ReadAll(path).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Name=Bellwarden"));
        QVERIFY(lines.contains("Exec=" + exec));
        // Every line is a group header or key=value with a valid key.
        static const QRegularExpression entry(QStringLiteral("^[A-Za-z0-9-]+(\\[[^\\]]+\\])?=.*$"));
        for (const QString &l : lines)
            QVERIFY2(l.startsWith(u'[') || entry.match(l).hasMatch(), qPrintable(l));
        // The validator is an extra check on machines that have it; without it the checks above
        // stand alone.
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (!validator.isEmpty()) {
            QProcess p;
            p.start(validator, {path});
            QVERIFY(p.waitForFinished());
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
        // Written again on every save: a second call overwrites, it does not fail.
        QCOMPARE(writer.SetStringValue("Bellwarden", "/other/bw"), 0);
        QVERIFY(ReadAll(path).contains("Exec=/other/bw\n"));
    }

    // A rewrite keeps the entry turned off when the user turned it off in the
    // desktop's startup settings, and turns nothing off by itself.
    void autostartKeepsTheUsersChoices_data()
    {
        QTest::addColumn<QString>("before"); // the entry on disk; empty: none
        QTest::addColumn<bool>("hidden");    // Hidden=true after the rewrite
        QTest::addColumn<QString>("gnome");  // X-GNOME-Autostart-enabled after it
        // The text ends inside the [Desktop Entry] group, so whatever a row appends belongs to
        // that group unless it opens another.
        const QString head = QStringLiteral(
            "[Desktop Entry]\nType=Application\nName=Bellwarden\nExec=/old/bw\n");
        QTest::newRow("no entry yet") << QString() << false << "true";
        QTest::newRow("our own entry") << head + "X-GNOME-Autostart-enabled=true\n" << false << "true";
        QTest::newRow("hidden by the user") << head + "Hidden=true\n" << true << "true";
        QTest::newRow("switched off in GNOME") << head + "X-GNOME-Autostart-enabled=false\n"
                                               << false << "false";
        QTest::newRow("both") << head + "Hidden=true\nX-GNOME-Autostart-enabled=false\n" << true << "false";
        // The rewrite drops the line altogether: with false in this column the test accepts no
        // line that mentions Hidden.
        QTest::newRow("Hidden=false is no choice to keep") << head + "Hidden=false\n" << false << "true";
        QTest::newRow("spaces around =") << head + "Hidden = true\n" << true << "true";
        QTest::newRow("a key in another group does not count")
            << head + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
            << false << "true";
        QTest::newRow("a commented-out key does not count") << head + "#Hidden=true\n" << false << "true";
    }
    void autostartKeepsTheUsersChoices()
    {
        QFETCH(QString, before);
        QFETCH(bool, hidden);
        QFETCH(QString, gnome);
        QTemporaryDir dir;
        // The search path is a folder that does not exist, so no command is found there and Exec=
        // must hold the full path, whatever this machine has installed.
        XdgAutoStart writer(dir.path() + "/autostart", {dir.path() + "/nobin"});
        const QString path = writer.FilePath(QStringLiteral("Bellwarden"));
        // The row without an entry leaves even the folder uncreated, so the first write starts
        // from nothing.
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(dir.path() + "/autostart"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before.toUtf8());
        }
        QCOMPARE(writer.SetStringValue("Bellwarden", "/opt/bw/bellwarden"), 0);
        // Twice: the kept choice survives its own rewrite too.
        QCOMPARE(writer.SetStringValue("Bellwarden", "/opt/bw/bellwarden"), 0);
        const QStringList lines = ReadAll(path).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.contains("Hidden=true"), hidden);
        // The filter matches any line containing the word, so this also catches a leftover
        // Hidden=false or a second copy of the key.
        QCOMPARE(lines.filter("Hidden").size(), hidden ? 1 : 0);
        QVERIFY2(lines.contains("X-GNOME-Autostart-enabled=" + gnome), qPrintable(lines.join(u'|')));
        QCOMPARE(lines.filter("X-GNOME-Autostart-enabled").size(), 1);
        QVERIFY(lines.contains("Icon=bellwarden"));
        QVERIFY(lines.contains("Exec=/opt/bw/bellwarden"));
    }

    // Exec= holds the bare command when the command of that name on the
    // search path is the running file itself, the full path otherwise.
    void autostartCommand_data()
    {
        QTest::addColumn<QString>("onPath"); // what bin/bellwarden on the search path is
        QTest::addColumn<bool>("bare");
        QTest::newRow("installed: the file on the path") << "same" << true;
        QTest::newRow("installed through a link on the path") << "link" << true;
        QTest::newRow("another bellwarden on the path") << "other" << false;
        QTest::newRow("nothing of that name on the path") << "none" << false;
    }
    void autostartCommand()
    {
        QFETCH(QString, onPath);
        QFETCH(bool, bare);
        QTemporaryDir dir;
        const QString bin = dir.path() + "/bin";
        const QString lib = dir.path() + "/opt";
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(lib));
        // The execute permission matters: a file without it would not count as a command on the
        // search path.
        const auto makeExecutable = [](const QString &path) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("#!/bin/sh\n");
            f.close();
            return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // In the "same" row the running file lies on the search path itself; in the others it lies
        // in opt, off the path, and bin holds a link to it, another file or nothing.
        QString running = bin + "/bellwarden";
        if (onPath == "same") {
            QVERIFY(makeExecutable(running));
        } else {
            running = lib + "/bellwarden";
            QVERIFY(makeExecutable(running));
            // The other file has the same name and the same content as the running one, so only a
            // check that both are one and the same file tells them apart. A link leads to the same
            // file and so passes.
            if (onPath == "link")
                QVERIFY(QFile::link(running, bin + "/bellwarden"));
            else if (onPath == "other")
                QVERIFY(makeExecutable(bin + "/bellwarden"));
        }
        XdgAutoStart writer(dir.path() + "/autostart", {bin});
        QCOMPARE(writer.CommandFor(running), bare ? QStringLiteral("bellwarden") : running);
        QCOMPARE(writer.SetStringValue("Bellwarden", running), 0);
        // The line breaks on both sides pin the whole line, so a full path cannot pass for the
        // bare command. The path is compared as it is, which relies on a temporary folder whose
        // name needs no quoting.
        QVERIFY(ReadAll(writer.FilePath("Bellwarden"))
                    .contains("\nExec=" + (bare ? QStringLiteral("bellwarden") : running) + "\n"));
    }

    // A plain file in the folder's place makes the write fail for root as well, so unlike the
    // permission tests this one needs no skip.
    void autostartFailureIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        XdgAutoStart writer(dir.path() + "/autostart");
        QVERIFY(writer.SetStringValue("Bellwarden", "/opt/bw/bellwarden") != 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsBackends)
#include "tst_settings_backends.moc"

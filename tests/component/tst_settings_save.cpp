// How the INI store saves: the bytes it writes (those QSettings writes for the
// same keys, so files and readers stay as they were), a save that fails or is
// stopped at each of its steps, what a stopped save leaves behind, and a
// nearly full disk. The full-disk case mounts a tiny tmpfs and runs only in a
// private mount namespace (BW_PRIVATE_MOUNTS=1, set by its ctest entry).
#include "FileBytes.h"
#include "ReleaseFloor.h"
#include "core/ErrnoText.h"
#include "core/Options.h"
#include "platform/FileSyncHistory.h"
#include "platform/IniSettingsStore.h"
#include "platform/XdgAutoStart.h"

#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bw;

namespace {

// Drives IniSettingsStore through its public calls and judges it by the bytes on disk and by what
// a second store on the same folder reads back. Changes go in through SaveValue and DeleteValue
// and reach the file at Commit; a write probe, asked before a step of the save, lets a test turn
// that step into an error or a kill. Expected bytes come from QSettings working on a twin file, or
// from TwoServers with one edit. The last test uses a real, tiny filesystem instead of the probe
// and goes through mdlOptions and FileSyncHistory as well.
const QString App = QStringLiteral("bellwarden");

// One change: a value to set, or (value null) a key to delete.
struct Change {
    QString key; // "Section/Key"
    QString value;
};
using Changes = QList<Change>;

using test::ReadBytes;
using test::WriteBytes;

// Hidden and System are in the filter so that dot files and dangling links show up too; without
// them a stray file could go unnoticed. The names come sorted, so a result can be compared
// directly with a sorted list.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

// Makes the changes in list order and leaves the Commit to the caller. The order counts: a list
// may delete Server0 and set it again further on, and the later change has to win.
void Apply(IniSettingsStore &store, const Changes &changes)
{
    for (const Change &c : changes) {
        const QString section = c.key.section(u'/', 0, 0);
        // Takes all that follows the first slash, so a key may hold slashes itself: "A/b/c" gives
        // section "A" and key "b/c".
        const QString key = c.key.section(u'/', 1);
        // Null and empty differ here: {} makes a null QString and deletes the key, while "" is
        // empty but not null and is saved as a key without text.
        if (c.value.isNull())
            store.DeleteValue(App, section, key);
        else
            store.SaveValue(App, section, key, c.value);
    }
}

struct Inputs final : OptionsInputs {
    QStringList servers;
    int FrequencyValue() const override { return 30; }
    int ActAsClientValue() const override { return 1; }
    int ActAsServerValue() const override { return 0; }
    int ServerCount() const override { return int(servers.size()); }
    // An index past the end gives a null string instead of reading outside the list.
    QString ServerText(int i) const override { return i < servers.size() ? servers[i] : QString(); }
};

// Makes a history record that differs by i in server name and step: Walk(2) is s2.example, stepped
// forward by 500000. The time is the same for each i, nine hours past the release floor, so the
// records don't depend on the clock of the machine.
SyncRecord Walk(int i)
{
    SyncRecord r;
    r.when = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS + 9 * 3600);
    r.server = QStringLiteral("s%1.example").arg(i);
    r.outcome = SyncOutcome::Stepped;
    r.step = ClockStep::Forward(250000LL * i);
    return r;
}

// Several tests compare against this text byte for byte or derive the expected file with
// replace(), so Frequency=30 and NumberOfServers must each stay in it exactly once.
const QByteArray TwoServers = "[Options]\nFrequency=30\nNumberOfServers=2\nServer0=a.example\n"
                              "Server1=b.example\nServer2=\n";

} // namespace

class TestSettingsSave : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this once before the first test. With a fixed default locale, text formatted
    // through QLocale() doesn't change with the language of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The same start and the same changes through QSettings and through the
    // store give the same bytes, and the store reads every key as QSettings
    // reads it.
    void bytesAreThoseQSettingsWrites_data()
    {
        QTest::addColumn<QByteArray>("start"); // the file before; empty: none
        QTest::addColumn<Changes>("changes");
        // Three characters with a NUL in the middle. It is put together from parts because "x\01"
        // in one literal would be an octal escape for character 1, and a conversion from a plain C
        // string would stop at the NUL.
        const QString nul = QStringLiteral("x") + QChar(0) + QStringLiteral("1");

        QTest::newRow("new file, the options' keys")
            << QByteArray()
            << Changes{{"Options/Frequency", "30"},      {"Options/ActAsClient", "1"},
                       {"Options/NumberOfServers", "1"}, {"Options/Server0", "a.example"},
                       {"Options/Server1", ""},          {"Options/LastContact", "12:00:00 PM"}};
        // Server0 and Server1 are deleted and then set within one save, so the set must win.
        // Server2 is deleted and not set again, so its line has to go.
        QTest::newRow("list saved shorter: old names deleted, new ones set")
            << TwoServers << Changes{{"Options/Server0", {}},          {"Options/Server1", {}},
                                     {"Options/Server2", {}},          {"Options/NumberOfServers", "1"},
                                     {"Options/Server0", "c.example"}, {"Options/Server1", ""}};
        // Rows j and k put a digit right behind a control character: an escape \x1 followed by a
        // plain 1 would read back as \x11. The literal for j is split for a like reason, as a C++
        // hex escape swallows each hex digit that follows it. Row n is ordinary text that looks
        // like the tag for an invalid value and must come back as text.
        QTest::newRow("texts that need quotes or escapes") << QByteArray()
                                                           << Changes{{"Options/a", "a, b"},
                                                                      {"Options/b", "=odd;#"},
                                                                      {"Options/c", " lead"},
                                                                      {"Options/d", "trail "},
                                                                      {"Options/e", "@at"},
                                                                      {"Options/f", "@@two"},
                                                                      {"Options/g", "tab\there\n"},
                                                                      {"Options/h", "q\"uote"},
                                                                      {"Options/i", "back\\slash"},
                                                                      {"Options/j",
                                                                       "\x01"
                                                                       "1f"},
                                                                      {"Options/k", nul},
                                                                      {"Options/l", "[::1]:13"},
                                                                      {"Options/m", "fe80::1%lo"},
                                                                      {"Options/n", "@Invalid()"}};
        // The emoji lies outside the 16-bit range and takes two UTF-16 units, so code that works
        // unit by unit meets a surrogate pair. 0x7f is still ASCII but not printable, which makes
        // it the edge case for escaping.
        QTest::newRow("text past ASCII")
            << QByteArray()
            << Changes{{"Options/Server0", QString::fromUtf8("zeit.bücher.example")},
                       {"Options/Server1", QString::fromUtf8("時間.example 😀")},
                       {"Options/Del", QString(QChar(0x7f))}};
        // "%" is itself the escape character in INI keys, so x%y needs care. A section called
        // "general" would clash with [General], where QSettings keeps keys that have no section.
        QTest::newRow("keys and sections that need escapes") << QByteArray()
                                                             << Changes{{"Options/Key With Space", "1"},
                                                                        {"Options/ключ", "2"},
                                                                        {"State/x%y", "3"},
                                                                        {"general/g", "4"},
                                                                        {"Zeta/z", "5"}};
        // The four changes cover a key replaced, a key added to an old section, a key removed and
        // a new section. Doubled backslashes are for C++ only: the file holds \xe9x and
        // \x41\101\q.
        QTest::newRow("hand-edited file: order, comments, lists, tags")
            << QByteArray("; my notes\n[State]\nB=2\nA=1\n\n[General]\ntop=yes\n[Options]\n"
                          "Server0=alpha,beta\n Frequency = 5 ; five\nq=\"a;b\"  \n"
                          "bytes=@ByteArray(\\xe9x)\nnone=@Invalid()\nsize=@Size(2 3)\n"
                          "esc=\\x41\\101\\q\n[%General]\nreal=1\n")
            << Changes{{"Options/Frequency", "6"}, {"Options/New", "n"}, {"State/A", {}}, {"Extra/e", "1"}};
        // The change is there so that both sides have something to write; the damaged text then
        // goes through a full read and rewrite, not just a read.
        QTest::newRow("damaged line and one key twice")
            << QByteArray("[Options]\nno equals sign\nFrequency=1\nFrequency=2\n[Broken\nx=1\n")
            << Changes{{"Options/LastServer", "s"}};
    }
    void bytesAreThoseQSettingsWrites()
    {
        QFETCH(QByteArray, start);
        QFETCH(Changes, changes);
        QTemporaryDir ours, theirs;
        const QString ourPath = ours.path() + "/bellwarden.ini";
        const QString theirPath = theirs.path() + "/bellwarden.ini";
        // With an empty start no file is made at all, so both sides begin from a missing file and
        // not from one of zero length.
        if (!start.isEmpty()) {
            WriteBytes(ourPath, start);
            WriteBytes(theirPath, start);
        }
        {
            QSettings q(theirPath, QSettings::IniFormat);
            for (const Change &c : changes) {
                if (c.value.isNull())
                    q.remove(c.key);
                else
                    q.setValue(c.key, c.value);
            }
            // The bytes must be on disk before the comparison below; the block also ends the life
            // of this QSettings object before its file is read and copied.
            q.sync();
        }
        IniSettingsStore store(ours.path());
        Apply(store, changes);
        QVERIFY(store.Commit(App));
        QCOMPARE(ReadBytes(ourPath), ReadBytes(theirPath));

        // A later start reads every key as QSettings reads it.
        IniSettingsStore again(ours.path());
        // The copy has a path that no QSettings object has used in this process, so the values
        // below come from parsing the bytes and not from what the writing object was told.
        QTemporaryDir reader;
        QFile::copy(theirPath, reader.path() + "/r.ini");
        QSettings q(reader.path() + "/r.ini", QSettings::IniFormat);
        for (const QString &key : q.allKeys()) {
            const QVariant v = q.value(key);
            // QSettings splits a value at unquoted commas, while the store answers with one text.
            // Server0=alpha,beta is a list of two for QSettings and has to be "alpha, beta" from
            // the store.
            QString expected = v.metaType().id() == QMetaType::QStringList
                ? v.toStringList().join(QLatin1String(", "))
                : v.toString();
            // A QSize has no conversion to QString, so toString() would give an empty text. The
            // store hands back the tag as it was written, and the one size in the table is 2 by 3.
            if (v.metaType().id() == QMetaType::QSize)
                expected = QStringLiteral("@Size(2 3)");
            // QSettings lists keys of [General] without a prefix: top=yes appears as plain "top"
            // and is skipped. A key under [%General] appears as "General/real" and is checked.
            const QString section = key.contains(u'/') ? key.section(u'/', 0, 0) : QString();
            if (section.isEmpty())
                continue; // the store always names a section
            // For none=@Invalid() QSettings lists the key but gives an invalid value; the store
            // must then fall back to the default, as if the key were absent.
            QCOMPARE(again.GetValue(App, section, key.section(u'/', 1), QStringLiteral("<absent>")),
                     v.isValid() ? expected : QStringLiteral("<absent>"));
        }
    }

    // A save that fails at any step leaves the old file byte for byte and
    // nothing beside it, drops the changes, and says why.
    void failedStepKeepsTheOldFile_data()
    {
        // FlushFolder has no row, because by that step the new file has already taken the old
        // one's place, as killAtEachStep shows, and the old bytes can't be expected any more.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::newRow("create: folder not writable") << int(WriteStep::Create) << EACCES;
        QTest::newRow("write: disk full") << int(WriteStep::Write) << ENOSPC;
        QTest::newRow("write: quota") << int(WriteStep::Write) << EDQUOT;
        QTest::newRow("flush: I/O error") << int(WriteStep::Flush) << EIO;
        QTest::newRow("close: disk full late") << int(WriteStep::Close) << ENOSPC;
        QTest::newRow("rename: refused") << int(WriteStep::Rename) << EPERM;
    }
    void failedStepKeepsTheOldFile()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.path() + "/bellwarden.ini";
        WriteBytes(path, TwoServers);

        IniSettingsStore store(dir.path());
        // The probe's answer is an errno value: 0 lets the step go on, anything else makes it fail
        // with that error. That is how a full disk or an I/O error is played without a real one.
        store.SetWriteProbe([&](WriteStep s) { return int(s) == step ? error : 0; });
        store.SaveValue(App, "Options", "Server0", "changed.example");
        store.DeleteValue(App, "Options", "Server1");
        QVERIFY(!store.Commit(App));
        QCOMPARE(ReadBytes(path), TwoServers);
        QCOMPARE(Entries(dir.path()), QStringList{"bellwarden.ini"});
        QVERIFY2(store.LastError().contains(ErrnoText(error)), qPrintable(store.LastError()));
        // Asks the same store, not a new one: after the failed Commit its values in memory must be
        // back to those in the file, or the program would show settings that were not saved.
        QCOMPARE(store.GetValue(App, "Options", "Server0", {}), QStringLiteral("a.example"));
        QCOMPARE(store.GetValue(App, "Options", "Server1", {}), QStringLiteral("b.example"));

        // The next save writes only its own change.
        store.SetWriteProbe({});
        // Frequency is a key the failed save did not touch. If Server0 or Server1 were still
        // pending, this Commit would write them too and the comparison below would fail.
        store.SaveValue(App, "Options", "Frequency", "5");
        QVERIFY(store.Commit(App));
        QVERIFY(store.LastError().isEmpty());
        QCOMPARE(ReadBytes(path), QByteArray(TwoServers).replace("Frequency=30", "Frequency=5"));
    }

    // The program killed at any step of a save: the file holds the old bytes
    // or the new ones, never a mix or nothing, and the next start clears
    // what the killed save left beside it.
    void killAtEachStep_data()
    {
        // The probe is asked before its step, so a kill at Write finds the new file already
        // created, and a kill at FlushFolder finds the rename done. Hence a leftover from Write to
        // Rename, and the new bytes in place only at FlushFolder.
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("newInPlace");
        QTest::addColumn<bool>("leftover");
        QTest::newRow("before create") << int(WriteStep::Create) << false << false;
        QTest::newRow("before write") << int(WriteStep::Write) << false << true;
        QTest::newRow("before flush") << int(WriteStep::Flush) << false << true;
        QTest::newRow("before close") << int(WriteStep::Close) << false << true;
        QTest::newRow("before rename") << int(WriteStep::Rename) << false << true;
        QTest::newRow("before folder flush") << int(WriteStep::FlushFolder) << true << false;
    }
    void killAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(bool, newInPlace);
        QFETCH(bool, leftover);
        QTemporaryDir dir;
        const QString path = dir.path() + "/bellwarden.ini";
        WriteBytes(path, TwoServers);

        // The save runs in a child process because SIGKILL can't be caught: no destructor or
        // cleanup code runs, and the test program itself has to live on to look at the folder.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            IniSettingsStore store(dir.path());
            store.SetWriteProbe([step](WriteStep s) {
                if (int(s) == step)
                    ::raise(SIGKILL);
                return 0;
            });
            // The child gets past Commit only if the probe never met its step. It then leaves by
            // _exit, which skips destructors, so its copy of the QTemporaryDir doesn't delete the
            // folder, and the parent fails on the missing signal.
            store.SaveValue(App, "Options", "LastServer", "a.example");
            store.Commit(App);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // The new key is expected between Frequency and NumberOfServers, not at the end of the
        // section.
        const QByteArray expected = newInPlace
            ? QByteArray(TwoServers).replace("NumberOfServers", "LastServer=a.example\nNumberOfServers")
            : TwoServers;
        QCOMPARE(ReadBytes(path), expected);
        QCOMPARE(Entries(dir.path()).size(), leftover ? 2 : 1);

        IniSettingsStore next(dir.path());
        QCOMPARE(next.GetValue(App, "Options", "Server1", {}), QStringLiteral("b.example"));
        QCOMPARE(Entries(dir.path()), QStringList{"bellwarden.ini"});
    }

    // Only what a stopped save leaves is cleared: "<name>.XXXXXX", a regular
    // file, nothing else that happens to sit beside it.
    void startClearsOnlyUnfinishedSaves()
    {
        QTemporaryDir dir;
        WriteBytes(dir.path() + "/bellwarden.ini", TwoServers);
        // Near misses of the pattern: endings of 4, 5 and 7 characters, one with a hyphen, another
        // base name, and "linked" and "folder", which have the right length but are a link and a
        // directory. Qx7aZ0 and 000000, written below, are the two that must go.
        const QStringList kept = {"bellwarden.ini",        "bellwarden.ini.damaged",
                                  "bellwarden.ini.lock",   "bellwarden.ini.abc12",
                                  "bellwarden.ini.ab-123", "bellwarden.ini.abc1234",
                                  "other.ini.abc123",      "bellwarden.ini.linked",
                                  "bellwarden.ini.folder", "target"};
        for (const char *name : {"bellwarden.ini.damaged", "bellwarden.ini.lock", "bellwarden.ini.abc12",
                                 "bellwarden.ini.ab-123", "bellwarden.ini.abc1234", "other.ini.abc123",
                                 "target", "bellwarden.ini.Qx7aZ0", "bellwarden.ini.000000"})
            WriteBytes(dir.path() + '/' + QLatin1String(name), "x");
        QVERIFY(QFile::link(dir.path() + "/target", dir.path() + "/bellwarden.ini.linked"));
        QVERIFY(QDir(dir.path()).mkdir("bellwarden.ini.folder"));
        // A link with the pattern's name is left, and so is what it points to.
        QVERIFY(QFile::link(dir.path() + "/target", dir.path() + "/bellwarden.ini.zzzzzz"));

        IniSettingsStore store(dir.path());
        QCOMPARE(store.GetValue(App, "Options", "Server0", {}), QStringLiteral("a.example"));
        QStringList expected = kept;
        expected << "bellwarden.ini.zzzzzz";
        expected.sort();
        QCOMPARE(Entries(dir.path()), expected);
        QCOMPARE(ReadBytes(dir.path() + "/target"), QByteArray("x"));
    }

    // A config folder on a filesystem with 0, 1 or 2 free blocks and a walk
    // saving its result over a list of two servers.
    void nearlyFullDisk_data()
    {
        QTest::addColumn<int>("freeBlocks");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0 free blocks") << 0 << false;
        QTest::newRow("1 free block") << 1 << true;
        QTest::newRow("2 free blocks") << 2 << true;
    }
    void nearlyFullDisk()
    {
        if (qgetenv("BW_PRIVATE_MOUNTS") != "1")
            QSKIP("needs a private mount namespace (its own ctest entry gives one)");
        QFETCH(int, freeBlocks);
        QFETCH(bool, saved);
        QTemporaryDir base;
        const QString mnt = base.path() + "/config";
        QVERIFY(QDir().mkpath(mnt));
        // The mount is small so that a single filler file can use it up. Its size is counted in
        // blocks later on, from what statvfs reports, so the page size of the machine doesn't
        // matter.
        QVERIFY2(::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=64k,mode=0700") ==
                     0,
                 qPrintable(ErrnoText(errno)));
        // Declared after base and before the stores, so at the end the stores go first, then the
        // mount, then the temporary folder. MNT_DETACH takes the mount away even if something
        // still has a file open on it.
        const auto unmount = qScopeGuard(
            [&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });

        // Kept outside the small mount, so autostart files take none of the blocks counted below.
        XdgAutoStart autostart(base.path() + "/autostart");
        IniSettingsStore store(mnt);
        mdlOptions options(store, autostart, {App, QStringLiteral("/opt/bw")});
        options.LoadSettings();
        Inputs in;
        in.servers = {"a.example", "b.example"};
        QVERIFY(options.SaveSettings(in));
        const QByteArray before = ReadBytes(mnt + "/bellwarden.ini");

        // Fill the rest, leaving exactly `freeBlocks`.
        struct statvfs fs;
        QCOMPARE(::statvfs(QFile::encodeName(mnt).constData(), &fs), 0);
        // With 4096-byte blocks, 14 available and 1 to be left, the filler gets 13 * 4096 = 53248
        // bytes. The block around the QFile closes it, so its buffer is written out before the
        // free blocks are counted again.
        const qint64 fill = qint64(fs.f_bavail - freeBlocks) * qint64(fs.f_frsize);
        {
            QFile filler(mnt + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            QCOMPARE(filler.write(QByteArray(fill, 'f')), fill);
        }
        QCOMPARE(::statvfs(QFile::encodeName(mnt).constData(), &fs), 0);
        QCOMPARE(qint64(fs.f_bavail), qint64(freeBlocks));

        // The new file is written beside the old one, which still holds its own block. So one free
        // block is enough for this short INI, and with none the save must fail and report it.
        QCOMPARE(options.RecordSynchronisation(5.0 / 86400, 0.5, QStringLiteral("a.example")), saved);
        const QByteArray after = ReadBytes(mnt + "/bellwarden.ini");
        qInfo("%d free blocks: the INI after the save holds %lld bytes:\n%s", freeBlocks,
              qint64(after.size()), after.constData());
        QStringList names = Entries(mnt);
        names.removeOne("filler");
        QCOMPARE(names, QStringList{"bellwarden.ini"});
        if (saved) {
            // Each old line must still be there in full, wherever it now stands. The piece after
            // the last newline is empty and only asks for a newline somewhere.
            for (const QByteArray &line : before.split('\n'))
                QVERIFY2(after.contains(line + '\n'), line.constData());
            QVERIFY(after.contains("LastServer=a.example\n"));
        } else {
            QCOMPARE(after, before);
            QVERIFY(store.LastError().contains(ErrnoText(ENOSPC)));
        }
        // The next start still has both servers.
        IniSettingsStore next(mnt);
        mdlOptions reread(next, autostart, options.Identity());
        reread.LoadSettings();
        QCOMPARE(reread.Settings().NumberOfServers, 2.0f);
        QCOMPARE(reread.Settings().Servers[1], QStringLiteral("b.example"));

        // The history on the same full disk: whole lines or none.
        FileSyncHistory history(mnt + "/state/history.log");
        int appended = 0;
        // Stops at the first append that fails, or after 200, so appended counts just those
        // reported as written.
        for (int i = 0; i < 200 && history.Append(Walk(i)); ++i)
            ++appended;
        const QByteArray lines = ReadBytes(history.Path());
        if (lines != "<absent>") {
            QVERIFY(lines.isEmpty() || lines.endsWith('\n'));
            // A failed append may leave neither a part of a line, which the check above would
            // catch, nor a whole line that was reported as not written, which would make this
            // count too high.
            QCOMPARE(lines.count('\n'), qsizetype(appended));
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsSave)
#include "tst_settings_save.moc"

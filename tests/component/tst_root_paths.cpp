// A run as root (sudo -E keeps the user's HOME and XDG folders) touches a
// settings or history path only when root owns all of it and no part is a
// link. The rule on a table of paths, through a stand-in for lstat; then the
// store and the history as root in the test's user namespace, where the
// links are real and the user's ownership is that stand-in's.
#include "FileBytes.h"
#include "ReleaseFloor.h"
#include "platform/FileSyncHistory.h"
#include "platform/IniSettingsStore.h"
#include "platform/RootPaths.h"

#include <QtTest>

#include <cerrno>
#include <map>
#include <unistd.h>

using namespace bw;

namespace {

struct FakeEntry {
    mode_t type;
    uid_t uid;
    int error = 0; // lstat fails with it
};
using FakeTree = std::map<QByteArray, FakeEntry>;

LstatFn FakeLstat(FakeTree tree)
{
    return [tree = std::move(tree)](const char *path, struct stat *st) {
        const auto it = tree.find(QByteArray(path));
        if (it == tree.end() || it->second.error) {
            errno = it == tree.end() ? ENOENT : it->second.error;
            return -1;
        }
        *st = {};
        st->st_mode = it->second.type | 0755;
        st->st_uid = it->second.uid;
        return 0;
    };
}

// The real lstat, with every path under `userOwned` reported as uid 1000's.
PathOwnerCheck RootWithUserFolder(const QString &userOwned)
{
    const QByteArray prefix = QFile::encodeName(userOwned);
    return {0, [prefix](const char *path, struct stat *st) {
                const int r = ::lstat(path, st);
                const QByteArray p(path);
                if (r == 0 && (p == prefix || p.startsWith(prefix + '/')))
                    st->st_uid = 1000;
                return r;
            }};
}

using test::ReadBytes;
using test::WriteBytes;

SyncRecord Walk()
{
    SyncRecord r;
    r.when = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS + 9 * 3600);
    r.server = QStringLiteral("s.example");
    r.outcome = SyncOutcome::Stepped;
    r.step = ClockStep::Forward(250000);
    return r;
}

const QByteArray UserIni = "[Options]\nNumberOfServers=1\nServer0=mine.example\nServer1=\n";

} // namespace

class TestRootPaths : public QObject {
    Q_OBJECT
private slots:
    void rule_data()
    {
        QTest::addColumn<uint>("euid");
        QTest::addColumn<FakeTree>("tree");
        QTest::addColumn<QString>("refusal"); // a part of the reason; empty: allowed
        const FakeTree rootHome = {{"/", {S_IFDIR, 0}},
                                   {"/root", {S_IFDIR, 0}},
                                   {"/root/.config", {S_IFDIR, 0}},
                                   {"/root/.config/bellwarden.ini", {S_IFREG, 0}}};
        FakeTree userHome = {{"/", {S_IFDIR, 0}},
                             {"/home", {S_IFDIR, 0}},
                             {"/home/u", {S_IFDIR, 1000}},
                             {"/home/u/.config", {S_IFDIR, 1000}},
                             {"/home/u/.config/bellwarden.ini", {S_IFREG, 1000}}};
        QTest::newRow("a user: the rule does not apply") << 1000u << userHome << QString();
        QTest::newRow("root in root's home") << 0u << rootHome << QString();
        QTest::newRow("root, the user's home")
            << 0u << userHome << "/home/u belongs to another user (uid 1000)";

        FakeTree fileOnly = rootHome;
        fileOnly["/root/.config/bellwarden.ini"].uid = 1000;
        QTest::newRow("root, a user's file in root's folder")
            << 0u << fileOnly << "/root/.config/bellwarden.ini belongs to another user (uid 1000)";

        FakeTree linkedFile = rootHome;
        linkedFile["/root/.config/bellwarden.ini"].type = S_IFLNK;
        QTest::newRow("root, the file a link (even root's)")
            << 0u << linkedFile << "/root/.config/bellwarden.ini is a link";

        FakeTree linkedFolder = rootHome;
        linkedFolder["/root/.config"].type = S_IFLNK;
        QTest::newRow("root, a folder on the way a link")
            << 0u << linkedFolder << "/root/.config is a link";

        FakeTree missing = rootHome;
        missing.erase("/root/.config/bellwarden.ini");
        missing.erase("/root/.config");
        QTest::newRow("root, the rest still to be made") << 0u << missing << QString();

        FakeTree unreadable = rootHome;
        unreadable["/root/.config"].error = EACCES;
        QTest::newRow("root, a part that cannot be examined")
            << 0u << unreadable << "/root/.config cannot be examined";
    }
    void rule()
    {
        QFETCH(uint, euid);
        QFETCH(FakeTree, tree);
        QFETCH(QString, refusal);
        const QString path = tree.count("/home/u/.config/bellwarden.ini") ? "/home/u/.config/bellwarden.ini"
                                                                          : "/root/.config/bellwarden.ini";
        const QString why = RootPathRefusal(path, {uid_t(euid), FakeLstat(tree)});
        if (refusal.isEmpty())
            QVERIFY2(why.isEmpty(), qPrintable(why));
        else
            QVERIFY2(why.contains(refusal), qPrintable(why));
    }

    // sudo -E: the settings folder is the user's. Nothing is read from it or
    // written to it; the defaults are in force; a save says why it failed.
    void rootLeavesTheUsersSettingsAlone()
    {
        QTemporaryDir home;
        const QString config = home.path() + "/.config";
        QVERIFY(QDir().mkpath(config));
        WriteBytes(config + "/bellwarden.ini", UserIni);

        IniSettingsStore store(config, RootWithUserFolder(home.path()));
        QVERIFY(store.Refusal("bellwarden").contains("belongs to another user (uid 1000)"));
        QCOMPARE(store.GetValue("bellwarden", "Options", "Server0", "default"), QStringLiteral("default"));
        store.SaveValue("bellwarden", "Options", "Frequency", "5");
        QVERIFY(!store.Commit("bellwarden"));
        QVERIFY2(store.LastError().contains("root's own files"), qPrintable(store.LastError()));
        QCOMPARE(ReadBytes(config + "/bellwarden.ini"), UserIni);
        QCOMPARE(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList{"bellwarden.ini"});

        // The same folder in a user's own run is used as always.
        IniSettingsStore users(config,
                               {1000, [](const char *p, struct stat *st) { return ::lstat(p, st); }});
        QCOMPARE(users.GetValue("bellwarden", "Options", "Server0", "default"),
                 QStringLiteral("mine.example"));
    }

    // Real links, as root in the test's namespace: ~/.config a link to a
    // root-owned folder, and the state folder a link to another one.
    void rootFollowsNoLink()
    {
        if (::geteuid() != 0)
            QSKIP("runs as root (the test's user namespace maps the user to root)");
        QTemporaryDir home, rootOwned;
        WriteBytes(rootOwned.path() + "/bellwarden.ini", UserIni);
        QVERIFY(QFile::link(rootOwned.path(), home.path() + "/.config"));
        QVERIFY(QDir().mkpath(home.path() + "/.local"));
        QVERIFY(QFile::link(rootOwned.path(), home.path() + "/.local/state"));

        IniSettingsStore store(home.path() + "/.config");
        QVERIFY2(store.Refusal("bellwarden").contains("is a link"),
                 qPrintable(store.Refusal("bellwarden")));
        store.SaveValue("bellwarden", "Options", "Frequency", "5");
        QVERIFY(!store.Commit("bellwarden"));
        QCOMPARE(ReadBytes(rootOwned.path() + "/bellwarden.ini"), UserIni);

        FileSyncHistory history(home.path() + "/.local/state/bellwarden/history.log");
        QVERIFY(history.Refusal().contains("is a link"));
        QVERIFY(!history.Append(Walk()));
        QVERIFY(history.LastError().contains("no history is kept"));
        QCOMPARE(QDir(rootOwned.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"bellwarden.ini"});

        // Root's own, link-free path is used.
        FileSyncHistory own(rootOwned.path() + "/bellwarden/history.log");
        QVERIFY(own.Refusal().isEmpty());
        QVERIFY(own.Append(Walk()));
        // --history reads it there, and not through the user's link to it,
        // nor under a user's folder.
        QCOMPARE(FileSyncHistory::LastLines(5, rootOwned.path() + "/bellwarden/history.log").size(), 1);
        QVERIFY(
            FileSyncHistory::LastLines(5, home.path() + "/.local/state/bellwarden/history.log").isEmpty());
        QVERIFY(FileSyncHistory::LastLines(5, rootOwned.path() + "/bellwarden/history.log",
                                           RootWithUserFolder(rootOwned.path()))
                    .isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRootPaths)
#include "tst_root_paths.moc"

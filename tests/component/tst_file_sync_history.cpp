// The history file: where it lives, one line per walk, the turn to
// history.log.1 at 1 MiB, and what it refuses to write to. Every test points XDG_STATE_HOME (and HOME) at a
// temporary folder.
#include "ReleaseFloor.h"
#include "platform/FileSyncHistory.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bw;

namespace {
SyncRecord Walk(int i)
{
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(BW_RELEASE_FLOOR_SECONDS + 9 * 3600);
    SyncRecord r;
    r.when = now;
    r.server = QStringLiteral("s%1.example").arg(i);
    r.outcome = SyncOutcome::Stepped;
    r.step = ClockStep::Forward(-250000LL * i);
    return r;
}

QStringList Lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestFileSyncHistory : public QObject {
    Q_OBJECT
private:
    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
    }

    void where_data()
    {
        QTest::addColumn<QByteArray>("state"); // XDG_STATE_HOME; "-" unset
        QTest::addColumn<QString>("path");     // relative to the temporary home
        QTest::newRow("XDG_STATE_HOME") << QByteArray("/st") << "/st/bellwarden/history.log";
        QTest::newRow("unset: ~/.local/state") << QByteArray("-") << "/.local/state/bellwarden/history.log";
        QTest::newRow("empty: ~/.local/state") << QByteArray("") << "/.local/state/bellwarden/history.log";
        QTest::newRow("relative: ignored") << QByteArray("st") << "/.local/state/bellwarden/history.log";
    }
    void where()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, path);
        if (state == "-")
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", state.startsWith('/') ? home_.path().toUtf8() + state : state);
        QCOMPARE(FileSyncHistory::DefaultPath(), home_.path() + path);
    }

    // A few walks: the folder is made, each walk is one line, in order.
    void appendsOneLinePerWalk()
    {
        QTemporaryDir state;
        qputenv("XDG_STATE_HOME", state.path().toUtf8());
        FileSyncHistory history;
        QCOMPARE(history.Path(), state.path() + "/bellwarden/history.log");
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(history.Append(Walk(i)), qPrintable(history.LastError()));
        const QStringList lines = Lines(history.Path());
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lines[i], HistoryLine(Walk(i + 1)));
        QVERIFY(lines[2].contains(QStringLiteral("\ts3.example\t-0.750 s\t")));
        QCOMPARE(QFileInfo(state.path() + "/bellwarden").permissions() & 0x0077, QFile::Permissions());

        // The next run goes on in the same file.
        FileSyncHistory next;
        QVERIFY(next.Append(Walk(4)));
        QCOMPARE(Lines(history.Path()).size(), 4);
    }

    // At 1 MiB the file becomes history.log.1, replacing the one before;
    // no line is split between the two.
    void rotatesAtOneMebibyte()
    {
        QTemporaryDir state;
        const QString path = state.path() + "/history.log";
        FileSyncHistory history(path);
        QFile old(path + ".1");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old rotation\n");
        old.close();

        const qint64 lineBytes = (HistoryLine(Walk(1)) + u'\n').toUtf8().size();
        const qint64 fit = FileSyncHistory::RotateBytes / lineBytes; // lines that fit in 1 MiB
        for (qint64 i = 0; i < fit; ++i)
            QVERIFY(history.Append(Walk(1)));
        QVERIFY(QFileInfo(path).size() <= FileSyncHistory::RotateBytes);
        QCOMPARE(Lines(path + ".1"), QStringList{"an old rotation"});

        QVERIFY(history.Append(Walk(2))); // would pass 1 MiB: rotate first
        QCOMPARE(Lines(path), QStringList{HistoryLine(Walk(2))});
        const QStringList rotated = Lines(path + ".1");
        QCOMPARE(rotated.size(), fit);
        QCOMPARE(rotated.last(), HistoryLine(Walk(1)));
    }

    void unwritableFolderIsReported()
    {
        QTemporaryDir state;
        QFile blocker(state.path() + "/bellwarden");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        FileSyncHistory history(state.path() + "/bellwarden/history.log");
        QVERIFY(!history.Append(Walk(1)));
        QVERIFY(!history.LastError().isEmpty());
    }

    // What may stand at the history's place: each is refused at once,
    // without waiting and without writing anywhere.
    void refusesWhatIsNotItsOwnFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("a FIFO nobody reads") << "fifo";
        QTest::newRow("a FIFO someone reads") << "fifo-read";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link in place of the folder") << "folder-link";
    }
    void refusesWhatIsNotItsOwnFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir state;
        const QString folder = state.path() + "/bellwarden";
        const QString path = folder + "/history.log";
        const QString victim = state.path() + "/victim";
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("untouched\n");
        v.close();
        QVERIFY(QDir().mkpath(folder));
        int reader = -1;
        if (kind == "link") {
            QVERIFY(QFile::link(victim, path));
        } else if (kind.startsWith("fifo")) {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            if (kind == "fifo-read")
                reader = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "folder-link") {
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(QDir().mkpath(state.path() + "/elsewhere"));
            QVERIFY(QFile::link(state.path() + "/elsewhere", folder));
        }
        FileSyncHistory history(path);
        QVERIFY(!history.Append(Walk(1)));
        QVERIFY(!history.LastError().isEmpty());
        QCOMPARE(Lines(victim), QStringList{"untouched"});
        QVERIFY(!QFileInfo::exists(state.path() + "/elsewhere/history.log"));
        if (reader >= 0) {
            char buf[64];
            QVERIFY(read(reader, buf, sizeof buf) <= 0); // nothing went into the FIFO
            close(reader);
        }
    }

    // Run as root with a user's XDG_STATE_HOME (sudo -E): another user's
    // folder is neither written nor added to. As root the test hands a
    // folder to another user; otherwise (or where it cannot, as in a user
    // namespace) a folder some other account owns plays the other user's.
    void anotherUsersFolderGetsNothing()
    {
        QTemporaryDir own;
        QString other;
        if (geteuid() == 0 && chown(QFile::encodeName(own.path()).constData(), 65534, 65534) == 0)
            other = own.path();
        for (const char *candidate : {"/tmp", "/var/tmp", "/var/cache/man", "/var/lib/polkit-1", "/"}) {
            struct stat st;
            if (other.isEmpty() && stat(candidate, &st) == 0 && st.st_uid != geteuid())
                other = QString::fromLatin1(candidate);
        }
        if (other.isEmpty())
            QSKIP("no folder of another user to try here");
        const QString state = other + "/bw-history-test-" + QString::number(getpid());
        qputenv("XDG_STATE_HOME", state.toUtf8());
        FileSyncHistory history;
        QVERIFY(!history.Append(Walk(1)));
        QVERIFY2(history.LastError().contains("another user"), qPrintable(history.LastError()));
        QVERIFY(!QFileInfo::exists(state));
        if (other == own.path()) { // and the user's own history file, already there
            QVERIFY(QDir().mkpath(state + "/bellwarden"));
            QFile f(state + "/bellwarden/history.log");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(chown(QFile::encodeName(state).constData(), 65534, 65534), 0);
            QCOMPARE(chown(QFile::encodeName(state + "/bellwarden").constData(), 65534, 65534), 0);
            QCOMPARE(chown(QFile::encodeName(f.fileName()).constData(), 65534, 65534), 0);
            QVERIFY(!history.Append(Walk(1)));
            QCOMPARE(QFileInfo(f.fileName()).size(), 0);
        }
    }

    // A line cut short by a full disk (here a file size limit) is taken back
    // whole, so the next line is not glued to its remains.
    void shortWriteLeavesTheFileWhole()
    {
        QTemporaryDir state;
        const QString path = state.path() + "/history.log";
        FileSyncHistory history(path);
        QVERIFY(history.Append(Walk(1)));
        const qint64 size = QFileInfo(path).size();

        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // else the limit kills the test
        struct rlimit small = saved;
        small.rlim_cur = rlim_t(size + 10);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool appended = history.Append(Walk(2));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!appended);
        QVERIFY(!history.LastError().isEmpty());
        QCOMPARE(QFileInfo(path).size(), size);
        QVERIFY(history.Append(Walk(3)));
        QCOMPARE(Lines(path), (QStringList{HistoryLine(Walk(1)), HistoryLine(Walk(3))}));
    }
};

QTEST_MAIN(TestFileSyncHistory)
#include "tst_file_sync_history.moc"

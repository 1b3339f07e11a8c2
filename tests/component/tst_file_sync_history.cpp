// The history file: where it lives, one line per walk, and the turn to
// history.log.1 at 1 MiB. Every test points XDG_STATE_HOME (and HOME) at a
// temporary folder.
#include "platform/FileSyncHistory.h"

#include <QtTest>

using namespace bw;

namespace {
SyncRecord Walk(int i)
{
    static const QDateTime now = QDateTime::currentDateTime();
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
        QTest::newRow("unset: ~/.local/state") << QByteArray("-")
                                                << "/.local/state/bellwarden/history.log";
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
};

QTEST_MAIN(TestFileSyncHistory)
#include "tst_file_sync_history.moc"

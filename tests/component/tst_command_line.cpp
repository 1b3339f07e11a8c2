// The command line: --help, --version, Qt's own options let through, and
// what is not understood ends the program with status 2, all before any
// application object exists.
#include "app/CommandLine.h"

#include <QtTest>

using namespace bw;

// Feeds argument lists to ReadCommandLine and compares the outcome it returns: whether to exit at
// once, with which status, which query was asked and what text goes to each stream. The two
// table-driven tests get their rows from the _data method of the same name, and Qt Test runs the
// test once for each row. The rows hold only what the user types; the test puts the program path
// in front. The last test passes whole argument lists, because there the program's name is what
// matters.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("exitNow");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out"); // a regular expression, or empty: nothing
        QTest::addColumn<QString>("err"); // likewise
        // The dots are escaped to match literally, so a new version number has to be entered here
        // too.
        const QString version = QStringLiteral("^Bellwarden 2\\.1\\.0\\n$");
        // [\s\S]* also crosses line ends, which a plain dot would not. The options may have any
        // text around them, but --help must come before --version.
        const QString usage = QStringLiteral(
            "^Usage: bellwarden \\[options\\]\\n[\\s\\S]*--help[\\s\\S]*--version");
        QTest::newRow("nothing: the program runs") << QStringList{} << false << 0 << ""
                                                   << "";
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << version << "";
        QTest::newRow("-v") << QStringList{"-v"} << true << 0 << version << "";
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << usage << "";
        QTest::newRow("-h") << QStringList{"-h"} << true << 0 << usage << "";
        // --version is given first, so this fails if the first option simply wins.
        QTest::newRow("help wins over version")
            << QStringList{"--version", "--help"} << true << 0 << usage << "";
        QTest::newRow("unknown long option")
            << QStringList{"--frobnicate"} << true << 2 << ""
            << "^bellwarden: Unknown option 'frobnicate'\\.\\nTry 'bellwarden --help'";
        QTest::newRow("unknown short option") << QStringList{"-x"} << true << 2 << ""
                                              << "Unknown option 'x'";
        QTest::newRow("unexpected argument") << QStringList{"somefile"} << true << 2 << ""
                                             << "^bellwarden: unexpected argument 'somefile'";
        // -style takes Fusion as its value and is accepted, yet the bad option after it still
        // decides the outcome.
        QTest::newRow("option before a bad one still fails")
            << QStringList{"-style", "Fusion", "--nope"} << true << 2 << ""
            << "Unknown option 'nope'";
        QTest::newRow("Qt: -platform xcb") << QStringList{"-platform", "xcb"} << false << 0 << ""
                                           << "";
        QTest::newRow("Qt: --platform=wayland") << QStringList{"--platform=wayland"} << false << 0 << ""
                                                << "";
        // Fusion must be taken as the value of -style, not as an unexpected argument; -reverse
        // takes none.
        QTest::newRow("Qt: -style Fusion -reverse")
            << QStringList{"-style", "Fusion", "-reverse"} << false << 0 << ""
            << "";
        QTest::newRow("Qt option missing its value") << QStringList{"-platform"} << true << 2 << ""
                                                     << "Missing value after '-platform'";
    }
    void outcomes()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, exitNow);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // Element 0 is the program's path. The expected messages start with the bare name, so the
        // directory has to be dropped.
        args.prepend(QStringLiteral("/usr/bin/bellwarden"));
        const CommandLineOutcome o = ReadCommandLine(args);
        QCOMPARE(o.exitNow, exitNow);
        QCOMPARE(o.exitCode, status);
        // An empty pattern would match every text, so it is handled apart and demands an empty
        // text. A pattern without ^ may match anywhere in the text.
        const auto matches = [](const QString &text, const QString &pattern) {
            return pattern.isEmpty() ? text.isEmpty() : QRegularExpression(pattern).match(text).hasMatch();
        };
        QVERIFY2(matches(o.out, out), qPrintable(o.out));
        QVERIFY2(matches(o.err, err), qPrintable(o.err));
    }

    // --status and --history [N] are questions answered without starting
    // the program; a count that is not a whole number from 1 up is a usage
    // error, and so is asking both at once.
    void queries_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("query"); // CommandLineOutcome::Query
        // Compared only when the query is History; in the other rows the 10 is a filler.
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("status");
        using Q = CommandLineOutcome::Query;
        // The casts are needed because the column is declared as int and Qt Test insists on the
        // exact type.
        QTest::newRow("--status") << QStringList{"--status"} << int(Q::Status) << 10 << 0;
        // Without a count, 10 lines are asked for.
        QTest::newRow("--history") << QStringList{"--history"} << int(Q::History) << 10 << 0;
        QTest::newRow("--history 3") << QStringList{"--history", "3"} << int(Q::History) << 3 << 0;
        QTest::newRow("--history=3 is not its form")
            << QStringList{"--history=3"} << int(Q::None) << 10 << 2;
        QTest::newRow("--history 0") << QStringList{"--history", "0"} << int(Q::None) << 10 << 2;
        // Only the status is checked, so it does not matter here whether -1 is read as a bad count
        // or as an unknown option.
        QTest::newRow("--history -1") << QStringList{"--history", "-1"} << int(Q::None) << 10 << 2;
        QTest::newRow("--history x") << QStringList{"--history", "x"} << int(Q::None) << 10 << 2;
        QTest::newRow("--history 1 2") << QStringList{"--history", "1", "2"} << int(Q::None) << 10 << 2;
        QTest::newRow("a count without --history") << QStringList{"3"} << int(Q::None) << 10 << 2;
        QTest::newRow("both at once") << QStringList{"--status", "--history"} << int(Q::None) << 10 << 2;
        // The one row with no query and status 0: help drops the query and still counts as
        // success.
        QTest::newRow("--help wins") << QStringList{"--history", "--help"} << int(Q::None) << 10 << 0;
    }
    void queries()
    {
        QFETCH(QStringList, args);
        QFETCH(int, query);
        QFETCH(int, lines);
        QFETCH(int, status);
        args.prepend(QStringLiteral("/usr/bin/bellwarden"));
        const CommandLineOutcome o = ReadCommandLine(args);
        QCOMPARE(int(o.query), query);
        QCOMPARE(o.exitCode, status);
        // A query alone does not set exitNow: --status gives false with status 0, --history 0
        // gives true with status 2, and --history --help gives true with status 0.
        QCOMPARE(o.exitNow, status != 0 || args.contains(QStringLiteral("--help")));
        if (query == int(CommandLineOutcome::Query::History))
            QCOMPARE(o.historyLines, lines);
    }

    // The usage names the program as it was started: a renamed copy is
    // another program.
    void usageNamesTheExecutable()
    {
        const CommandLineOutcome o = ReadCommandLine(
            {QStringLiteral("./bw-lab"), QStringLiteral("--help")});
        QVERIFY2(o.out.startsWith(QStringLiteral("Usage: bw-lab [options]\n")), qPrintable(o.out));
        // --x is unknown, so this checks that the hint in the error text also uses the name from
        // element 0, without its "./".
        const CommandLineOutcome bad = ReadCommandLine({QStringLiteral("./bw-lab"), QStringLiteral("--x")});
        QVERIFY2(bad.err.contains(QStringLiteral("Try 'bw-lab --help'")), qPrintable(bad.err));
    }
};

// No application object: the command line is read before one exists.
int main(int argc, char **argv)
{
    TestCommandLine test;
    // These arguments steer the test runner and never reach ReadCommandLine. The result is 0 when
    // every test passed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_command_line.moc"

/*
 * Turns argv into a CommandLineOutcome, which tells the caller to print something and exit, to
 * answer a question, or, when left at its defaults, to start the program. ReadCommandLine()
 * registers the program's options beside Qt's, parses once, and fills the outcome in a single
 * chain of cases. It only gathers text; Print() and PrintOutcome() do the writing, so reading has
 * no visible effect. main() reads twice when it has to answer: first to decide, then again with
 * the translation installed, for the wording.
 */
#include "app/CommandLine.h"

#include "BuildIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace bw {

namespace {

// Options QGuiApplication, QApplication and the X11 platform read and remove
// themselves; accepted here so the parser does not call them unknown.
const char *const kQtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowtitle",
    "title",
    "qwindowicon",
    "icon",
    "session",
    "display",
    "name",
    "visual",
    "style",
    "stylesheet",
    "qmljsdebugger",
};
// The largest N that --history accepts: 100000 passes, 100001 is a usage error that quotes this
// limit.
constexpr int kMaxHistoryLines = 100000;

// Qt's options that take no value. A name in the wrong list misreads the command line: a flag
// listed above would swallow the argument after it, and a valued option listed here would leave
// its value behind as an unexpected argument.
const char *const kQtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

QString VersionLine()
{
    return QStringLiteral("%1 %2.%3.%4")
        .arg(QString::fromUtf8(build::Title))
        .arg(build::VersionMajor)
        .arg(build::VersionMinor)
        .arg(build::VersionRevision);
}

QString HelpText(const QString &program)
{
    // Both texts go in through one arg() call, so a percent sign in the program's name is not
    // mistaken for a place marker.
    return QCoreApplication::translate(
               "bw::CommandLine",
               "Usage: %1 [options]\n"
               "%2: serves the day and time on TCP port 13 (RFC 867) and keeps the clock\n"
               "right from a list of servers, from the desktop's notification area.\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this help and exit.\n"
               "  -v, --version  Show the version and exit.\n"
               "  --status       Show the last synchronisation and whether port 13 is\n"
               "                 served, then exit.\n"
               "  --history [N]  Show the last N lines of the synchronisation history\n"
               "                 (10 unless given), then exit.\n"
               "\n"
               "Qt's own options (-platform NAME, -style NAME, ...) are accepted as well.\n"
               "Starting the program while it runs shows the running copy's window.\n")
        .arg(program, VersionLine());
}

} // namespace

// The order of the cases is the precedence: a parse error comes first, then a stray argument, then
// --help, --version and the questions. So `--help --version` prints the help, and `--help foo` is
// a usage error.
CommandLineOutcome ReadCommandLine(const QStringList &arguments)
{
    // argv can be empty, so the name used in messages needs a fallback.
    const QString program = arguments.isEmpty() ? QStringLiteral("bellwarden")
                                                : QFileInfo(arguments.first()).fileName();
    QCommandLineParser parser;
    // Qt's options come with one dash and whole words (-platform xcb).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The descriptions stay empty because HelpText() writes the help; the parser's own is not
    // printed.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption status(QStringLiteral("status"), QString());
    const QCommandLineOption history(QStringLiteral("history"), QString());
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(status);
    parser.addOption(history);
    for (const char *name : kQtOptionsWithValue) {
        // Giving a value name makes the parser expect a value, so `-platform xcb` takes both words
        // and xcb does not end up among the positional arguments.
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption o(QString::fromLatin1(name), QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    CommandLineOutcome outcome;
    // Fills the outcome through a reference and leaves query at None. Exit status 2 keeps a wrong
    // command line apart from the 1 that main() gives for a question it could not answer.
    const auto usageError = [&](const QString &why) {
        outcome.exitNow = true;
        outcome.exitCode = 2;
        outcome.err = QCoreApplication::translate("bw::CommandLine",
                                                  "%1: %2\nTry '%1 --help' for more information.\n")
                          .arg(program, why);
    };
    // The parser takes the first entry for the program's name, so an empty list is replaced by one
    // holding it. parse() reports errors back, where process() would print them and end the
    // program itself.
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
        usageError(parser.errorText());
    } else if (parser.isSet(history) && parser.positionalArguments().size() == 1 && !parser.isSet(help) &&
               !parser.isSet(version) && !parser.isSet(status)) {
        // --history takes the number of lines as an optional argument of its own.
        bool ok = false;
        // N reaches the parser as a positional argument, so `25 --history` works like `--history
        // 25`. Text such as `abc`, or a number too large for an int, clears ok; 0 converts but
        // fails the range check.
        const int lines = parser.positionalArguments().first().toInt(&ok);
        if (!ok || lines < 1 || lines > kMaxHistoryLines) {
            usageError(
                QCoreApplication::translate("bw::CommandLine",
                                            "--history takes a number of lines from 1 to %1, not '%2'")
                    .arg(kMaxHistoryLines)
                    .arg(parser.positionalArguments().first()));
        } else {
            outcome.query = CommandLineOutcome::Query::History;
            outcome.historyLines = lines;
        }
    } else if (!parser.positionalArguments().isEmpty()) {
        // `--history 5 6` ends here too, since the case above wants exactly one argument. Only the
        // first is named.
        usageError(QCoreApplication::translate("bw::CommandLine", "unexpected argument '%1'")
                       .arg(parser.positionalArguments().first()));
    } else if (parser.isSet(help)) {
        outcome.exitNow = true;
        outcome.out = HelpText(program);
    } else if (parser.isSet(version)) {
        outcome.exitNow = true;
        outcome.out = VersionLine() + QLatin1Char('\n');
    } else if (parser.isSet(status) && parser.isSet(history)) {
        usageError(QCoreApplication::translate("bw::CommandLine",
                                               "--status and --history are asked one at a time"));
    } else if (parser.isSet(status)) {
        // exitNow stays false for a question, so a caller must check query as well before it
        // starts the program.
        outcome.query = CommandLineOutcome::Query::Status;
    } else if (parser.isSet(history)) {
        // Without a number, historyLines keeps its default of 10.
        outcome.query = CommandLineOutcome::Query::History;
    }
    return outcome;
}

// Works from argv itself because QCoreApplication::arguments() has nothing to give before an
// application object exists.
QStringList Arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    // Written by length and not as a format string, so percent signs in the text come out
    // unchanged.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// Both streams are written without a check, as an empty text adds nothing.
int PrintOutcome(const CommandLineOutcome &outcome)
{
    Print(stdout, outcome.out);
    Print(stderr, outcome.err);
    return outcome.exitCode;
}

} // namespace bw

#pragma once
#include <QString>
#include <QStringList>

namespace bw {

// What the command line asks for. The program itself takes --help,
// --version, --status and --history [N]; Qt's own options (-platform,
// -style, ...) pass through to the application object.
struct CommandLineOutcome {
    bool exitNow = false; // print `out` / `err` and end with `exitCode`
    int exitCode = 0;
    QString out; // for standard output
    QString err; // for standard error
    // A question about what happened, answered without starting the program.
    enum class Query { None, Status, History } query = Query::None;
    int historyLines = 10; // --history N
};

// `arguments` as main() got them, the program's path first. Needs no
// application object: it runs before any window, socket or file is touched.
CommandLineOutcome ReadCommandLine(const QStringList &arguments);

// main()'s hook: reads argv, prints what there is to print, and returns true
// when the program is to end at once with *exitCode. `*read`, when given,
// gets what was read (a query to answer, for one).
bool HandleCommandLine(int argc, char **argv, int *exitCode, CommandLineOutcome *read = nullptr);

} // namespace bw

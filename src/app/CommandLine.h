#pragma once
#include <QString>
#include <QStringList>
#include <cstdio>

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
// Its words are in the user's language once an application object has the
// program's translation installed, in English before.
CommandLineOutcome ReadCommandLine(const QStringList &arguments);

// argv as text, the program's path first.
QStringList Arguments(int argc, char **argv);
// Writes `text` to `to` in the locale's encoding, at once.
void Print(std::FILE *to, const QString &text);
// Prints what `outcome` has to say and gives its exit status.
int PrintOutcome(const CommandLineOutcome &outcome);

} // namespace bw

#pragma once
#include <QString>

namespace bw {

// Where the program runs from, read at run time. The settings live under the
// name the program was started by, so a renamed copy, or one started through
// a link of another name, keeps its own settings.
struct ProgramIdentity {
    QString ExeName;       // file name the program was started by, without folder; dots kept
    QString ProgramFolder; // folder of the executable file itself
    // The path the program was started by, made absolute but with its links
    // kept, which logon runs again. Empty: the folder and ExeName joined.
    QString StartedAs = {};

    // The folder of the program's help file and icon files: the executable's
    // own folder in a build tree (the files sit beside it), the installed
    // data folder (<prefix>/share/bellwarden beside <prefix>/bin) otherwise.
    QString ResourceFolder() const;
};

// The identity of this run. `argv0` is the first argument as the program got
// it: a path ("./bw", "/home/u/bin/time.keeper") or a bare name found on
// `searchPath` (a PATH value). `executable` is the executable file with every
// link resolved. The name is argv0's last part as it stands ("time.keeper"
// stays "time.keeper"); without a usable argv0 the executable's own name and
// path stand in.
ProgramIdentity IdentityFromInvocation(const QString &argv0, const QString &executable,
                                       const QString &searchPath);

} // namespace bw

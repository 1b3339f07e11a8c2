#pragma once
#include <QString>

namespace bw {

// Where the program runs from, read at run time. The settings live under the
// executable's base name, so a renamed copy keeps its own settings.
struct ProgramIdentity {
    QString ExeName;       // base name of the executable, without folder or extension
    QString ProgramFolder; // folder of the executable, as the platform gives it

    // The folder of the program's help file and icon files: the executable's
    // own folder in a build tree (the files sit beside it), the installed
    // data folder (<prefix>/share/bellwarden beside <prefix>/bin) otherwise.
    QString ResourceFolder() const;
};

} // namespace bw

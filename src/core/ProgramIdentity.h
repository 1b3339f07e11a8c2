#pragma once
#include <QString>

namespace bw {

// Where the program runs from, read at run time. The settings live under the
// executable's base name, so a renamed copy keeps its own settings.
struct ProgramIdentity {
    QString ExeName;       // base name of the executable, without folder or extension
    QString ProgramFolder; // folder of the executable, as the platform gives it
};

} // namespace bw

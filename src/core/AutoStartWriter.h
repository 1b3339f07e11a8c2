#pragma once
#include <QString>

namespace bw {

// Writes the entry that makes the desktop start a program at logon.
class AutoStartWriter {
public:
    virtual ~AutoStartWriter() = default;
    // Creates or overwrites the entry `name` so that logon runs `command`
    // (a path to an executable, unquoted). 0 when the entry was written, any
    // other value when it could not be.
    virtual int SetStringValue(const QString &name, const QString &command) = 0;
};

} // namespace bw

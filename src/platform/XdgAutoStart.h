#pragma once
#include "core/AutoStartWriter.h"

namespace bw {

// Logon autostart on freedesktop.org desktops: <name>.desktop in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart unless one is given).
class XdgAutoStart final : public AutoStartWriter {
public:
    explicit XdgAutoStart(QString autostartFolder = QString());
    int SetStringValue(const QString &name, const QString &command) override;

    QString FilePath(const QString &name) const;
    // The Exec= value for one program path, quoted and escaped as the
    // desktop-entry format requires.
    static QString ExecValue(const QString &program);

private:
    QString folder_;
};

} // namespace bw

#pragma once
#include "core/AutoStartWriter.h"

#include <QStringList>

namespace bw {

// Logon autostart on freedesktop.org desktops: <name>.desktop in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart unless one is given).
// A rewrite keeps the user's choice to turn the entry off in the desktop's
// startup settings (Hidden=true, X-GNOME-Autostart-enabled=false).
class XdgAutoStart final : public AutoStartWriter {
public:
    // `searchPath` empty: the folders of $PATH.
    explicit XdgAutoStart(QString autostartFolder = QString(), QStringList searchPath = {});
    int SetStringValue(const QString &name, const QString &command) override;

    // The command to write for a program path: its bare name when that name
    // on the search path is this very file (an installed copy), so the entry
    // survives an upgrade; the full path otherwise (a build tree, a copy
    // elsewhere).
    QString CommandFor(const QString &program) const;

    QString FilePath(const QString &name) const;
    // The Exec= value for one program path, quoted and escaped as the
    // desktop-entry format requires.
    static QString ExecValue(const QString &program);

private:
    QString folder_;
    QStringList searchPath_;
};

} // namespace bw

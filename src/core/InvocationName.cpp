// IdentityFromInvocation (declared with ProgramIdentity): the name a run was started by.
#include "ProgramIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bw {

ProgramIdentity IdentityFromInvocation(const QString &argv0, const QString &executable,
                                       const QString &searchPath)
{
    const QFileInfo exe(executable);
    ProgramIdentity id{exe.fileName(), exe.absolutePath(), exe.absoluteFilePath()};

    const QString name = QFileInfo(argv0).fileName();
    if (name.isEmpty())
        return id;
    id.ExeName = name;
    if (argv0.contains(u'/')) {
        id.StartedAs = QDir::cleanPath(QFileInfo(argv0).absoluteFilePath());
    } else {
        // Started by name alone: the shell found it on the search path.
        const QString found = QStandardPaths::findExecutable(name,
                                                             searchPath.split(QDir::listSeparator(),
                                                                              Qt::SkipEmptyParts));
        if (!found.isEmpty())
            id.StartedAs = QDir::cleanPath(found);
    }
    return id;
}

} // namespace bw

/*
 * Locates the help and icon files by probing the disk anew on each call, the executable's own
 * folder before the installed one.
 */
#include "core/ProgramIdentity.h"

#include "InstallLayout.h"

#include <QDir>
#include <QFileInfo>

namespace bw {

QString ProgramIdentity::ResourceFolder() const
{
    if (QFileInfo::exists(ProgramFolder + QStringLiteral("/Bellwarden.hlp")))
        return ProgramFolder;
    const QString installed = QDir::cleanPath(ProgramFolder + QLatin1Char('/') +
                                              QLatin1String(install::DataFromProgram));
    if (QFileInfo(installed).isDir())
        return installed;
    // Neither probe matched: this folder is returned unverified, so callers must cope with a
    // missing help file.
    return ProgramFolder;
}

} // namespace bw

/*
 * Walks the path from / down to its last name with one lstat per prefix and returns the first
 * reason against it as a sentence to show. The uid and the lstat both come in through
 * PathOwnerCheck, so the walk gives the same answers with a made-up file system.
 */
#include "RootPaths.h"

#include "core/ErrnoText.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace bw {

PathOwnerCheck PathOwnerCheck::ThisProcess()
{
    return {::geteuid(), [](const char *path, struct stat *st) { return ::lstat(path, st); }};
}

QString RootPathRefusal(const QString &absolutePath, const PathOwnerCheck &check)
{
    if (check.effectiveUid != 0)
        return {};
    if (!absolutePath.startsWith(u'/'))
        return QStringLiteral("%1 is not an absolute path").arg(absolutePath);
    QString part;
    const QStringList names = absolutePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = -1; i < names.size(); ++i) {
        // For /etc/x the prefixes are /, /etc and /etc/x. Round 0 starts again from an empty
        // string, since adding to "/" would give //etc.
        part = i < 0 ? QStringLiteral("/") : (i == 0 ? QString() : part) + u'/' + names[i];
        // value() answers an empty string for index -1, where names[i] would be out of range.
        if (names.value(i) == QLatin1String("..") || names.value(i) == QLatin1String("."))
            return QStringLiteral("%1 is not a plain path").arg(absolutePath);
        struct stat st {};
        if (check.lstat(QFile::encodeName(part).constData(), &st) != 0) {
            if (errno == ENOENT)
                return {}; // the rest is made by root, inside root's own folder
            return QStringLiteral("%1 cannot be examined: %2").arg(part, ErrnoText(errno));
        }
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("%1 is a link").arg(part);
        if (st.st_uid != 0)
            return QStringLiteral("%1 belongs to another user (uid %2), not to root")
                .arg(part)
                .arg(st.st_uid);
    }
    return {};
}

} // namespace bw

#include "FileSyncHistory.h"

#include "core/ErrnoText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

bool OwnedByUs(const struct stat &st)
{
    return st.st_uid == geteuid();
}

} // namespace

FileSyncHistory::FileSyncHistory(QString path, PathOwnerCheck owner) : path_(std::move(path))
{
    if (path_.isEmpty())
        path_ = DefaultPath();
    const QString why = RootPathRefusal(QFileInfo(path_).absoluteFilePath(), owner);
    if (!why.isEmpty())
        refusal_ = QStringLiteral(
                       "A run as root uses only root's own files: %1, so no history is kept in %2.")
                       .arg(why, path_);
}

QString FileSyncHistory::DefaultPath()
{
    // Only an absolute XDG_STATE_HOME counts; a relative one is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QLatin1String("/.local/state");
    return state + QLatin1String("/bellwarden/history.log");
}

bool FileSyncHistory::Fail(const QString &what)
{
    lastError_ = what;
    return false;
}

// The folder the history lives in, opened without following a link, and only
// when it is the running user's own. A missing folder is made only inside
// one of the user's own: a root run with a user's XDG_STATE_HOME (sudo -E)
// neither writes nor makes anything there.
UniqueFd FileSyncHistory::OpenFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (!QFileInfo::exists(folder)) {
        QString existing = folder;
        while (!QFileInfo::exists(existing) && !QFileInfo(existing).isRoot())
            existing = QFileInfo(existing).absolutePath();
        struct stat st;
        if (::stat(QFile::encodeName(existing).constData(), &st) != 0 || !OwnedByUs(st)) {
            Fail(QStringLiteral("%1 belongs to another user: no history is kept").arg(existing));
            return {};
        }
        if (!QDir().mkpath(folder)) {
            Fail(QStringLiteral("cannot create %1").arg(folder));
            return {};
        }
        // State folders are the user's own.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        Fail(QStringLiteral("cannot open the folder %1: %2").arg(folder, ErrnoText(errno)));
        return {};
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !OwnedByUs(st)) {
        Fail(QStringLiteral("%1 belongs to another user: no history is kept").arg(folder));
        return {};
    }
    return fd;
}

// The history file for appending: never through a link, never waiting (a
// FIFO put in its place), and only a regular file of the user's own.
FileSyncHistory::OpenedFile FileSyncHistory::OpenFile(int dirFd, const QByteArray &name)
{
    UniqueFd fd(::openat(dirFd, name.constData(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
        Fail(QStringLiteral("cannot open %1: %2").arg(path_, ErrnoText(errno)));
        return {};
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !OwnedByUs(st)) {
        Fail(QStringLiteral("%1 is not a plain file of this user's: no history is kept").arg(path_));
        return {};
    }
    return {std::move(fd), qint64(st.st_size)};
}

bool FileSyncHistory::Append(const SyncRecord &record)
{
    lastError_.clear();
    if (!refusal_.isEmpty())
        return Fail(refusal_);
    const QByteArray line = (HistoryLine(record) + u'\n').toUtf8();
    const QFileInfo where(path_);
    const QByteArray name = QFile::encodeName(where.fileName());
    const QByteArray rotated = name + ".1";

    const UniqueFd dir = OpenFolder(where.absolutePath());
    if (!dir)
        return false;
    OpenedFile file = OpenFile(dir.Get(), name);
    if (!file.fd)
        return false;
    if (file.size > 0 && file.size + line.size() > RotateBytes) {
        // rename() replaces the old .1 in one step.
        if (::renameat(dir.Get(), name.constData(), dir.Get(), rotated.constData()) != 0)
            return Fail(QStringLiteral("cannot rotate %1: %2").arg(path_, ErrnoText(errno)));
        file = OpenFile(dir.Get(), name);
        if (!file.fd)
            return false;
    }

    // One write to a file opened for appending: lines from two copies of the
    // program running at once do not mix. A line cut short (a full disk, a
    // file size limit) is taken back, so the next line starts on its own.
    const ssize_t written = ::write(file.fd.Get(), line.constData(), size_t(line.size()));
    if (written == line.size())
        return true;
    const int error = written < 0 ? errno : ENOSPC;
    if (written > 0 && ::ftruncate(file.fd.Get(), off_t(file.size)) != 0)
        return Fail(
            QStringLiteral("cannot write %1, and a part of a line stays: %2").arg(path_, ErrnoText(errno)));
    return Fail(QStringLiteral("cannot write %1: %2").arg(path_, ErrnoText(error)));
}

namespace {
QByteArray ReadRegularFile(const QString &path)
{
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return {};
    // QFile reads through the descriptor and leaves closing it to its owner.
    QFile file;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd.Get(), QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

QStringList FileSyncHistory::LastLines(int count, const QString &path, const PathOwnerCheck &owner)
{
    QStringList lines;
    for (const QString &file : {path + QStringLiteral(".1"), path}) {
        if (!RootPathRefusal(QFileInfo(file).absoluteFilePath(), owner).isEmpty())
            continue;
        for (const QByteArray &line : ReadRegularFile(file).split('\n'))
            if (!line.isEmpty())
                lines << QString::fromUtf8(line);
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

} // namespace bw

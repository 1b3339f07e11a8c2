#include "FileSyncHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bw {

FileSyncHistory::FileSyncHistory(QString path) : path_(std::move(path))
{
    if (path_.isEmpty())
        path_ = DefaultPath();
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

bool FileSyncHistory::Append(const SyncRecord &record)
{
    lastError_.clear();
    const QByteArray line = (HistoryLine(record) + u'\n').toUtf8();

    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            return Fail(QStringLiteral("cannot create %1").arg(folder));
        // State folders are the user's own.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    const qint64 size = QFileInfo(path_).size();
    if (size > 0 && size + line.size() > RotateBytes) {
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(path_ + QLatin1String(".1"));
        // rename() replaces the old .1 in one step.
        if (std::rename(from.constData(), to.constData()) != 0)
            return Fail(QStringLiteral("cannot rotate %1: %2")
                            .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
    }

    // One write to a file opened for appending: lines from two copies of the
    // program running at once do not mix.
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return Fail(QStringLiteral("cannot open %1: %2").arg(path_, file.errorString()));
    if (file.write(line) != line.size())
        return Fail(QStringLiteral("cannot write %1: %2").arg(path_, file.errorString()));
    return true;
}

} // namespace bw

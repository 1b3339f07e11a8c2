#pragma once
#include "core/SyncHistory.h"
#include "core/UniqueFd.h"
#include "platform/RootPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace bw {

// The history as a text file a person can read: one line per walk (see
// HistoryLine), appended to $XDG_STATE_HOME/bellwarden/history.log
// (~/.local/state when that is unset). When the next line would take the
// file past 1 MiB it becomes history.log.1, replacing the one before, and a
// new file begins: at most about 2 MiB are kept.
//
// The file is written only when it is a regular file the running user owns,
// in a folder the user owns; it is opened without following a link and
// without waiting, so a link, a FIFO or another user's file at its place
// means no history rather than a write elsewhere or a frozen program. A line
// is written whole or not at all. A run as root keeps a history only where
// root owns the whole path and no part of it is a link (RootPathRefusal).
class FileSyncHistory final : public SyncHistory {
public:
    static constexpr qint64 RotateBytes = 1024 * 1024;

    // An empty path means DefaultPath().
    explicit FileSyncHistory(QString path = QString(),
                             PathOwnerCheck owner = PathOwnerCheck::ThisProcess());
    static QString DefaultPath();

    bool Append(const SyncRecord &record) override;
    // Why the last Append failed, in words; empty after success.
    QString LastError() const { return lastError_; }
    const QString &Path() const { return path_; }
    // Why this run keeps no history at this path; empty when it may.
    const QString &Refusal() const { return refusal_; }

    // The last `count` lines of the history at `path` (and of the file it
    // rotated into), oldest first; none when there is none to read. Reads
    // only regular files, never through a link, never waiting on a FIFO,
    // and as root nothing on a path that is not root's alone
    // (RootPathRefusal).
    static QStringList LastLines(int count, const QString &path = DefaultPath(),
                                 const PathOwnerCheck &owner = PathOwnerCheck::ThisProcess());

private:
    bool Fail(const QString &what);
    UniqueFd OpenFolder(const QString &folder);
    // The history file open for appending, and how long it is already.
    struct OpenedFile {
        UniqueFd fd;
        qint64 size = 0;
    };
    OpenedFile OpenFile(int dirFd, const QByteArray &name);

    QString path_;
    QString refusal_;
    QString lastError_;
};

} // namespace bw

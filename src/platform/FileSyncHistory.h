#pragma once
#include "core/SyncHistory.h"

#include <QString>

namespace bw {

// The history as a text file a person can read: one line per walk (see
// HistoryLine), appended to $XDG_STATE_HOME/bellwarden/history.log
// (~/.local/state when that is unset). When the next line would take the
// file past 1 MiB it becomes history.log.1, replacing the one before, and a
// new file begins: at most about 2 MiB are kept.
class FileSyncHistory final : public SyncHistory {
public:
    static constexpr qint64 RotateBytes = 1024 * 1024;

    // An empty path means DefaultPath().
    explicit FileSyncHistory(QString path = QString());
    static QString DefaultPath();

    bool Append(const SyncRecord &record) override;
    // Why the last Append failed, in words; empty after success.
    QString LastError() const { return lastError_; }
    const QString &Path() const { return path_; }

private:
    bool Fail(const QString &what);

    QString path_;
    QString lastError_;
};

} // namespace bw

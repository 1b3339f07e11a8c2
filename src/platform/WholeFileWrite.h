#pragma once
// Replacing a small file so that it holds either all of its old bytes or all
// of its new ones, whatever fails and whenever the program is stopped: the
// new bytes go to a fresh file beside it, are checked and flushed, and only
// then take the old file's name.
#include "core/SysError.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace bw {

enum class WriteStep : std::uint8_t {
    Create, // the fresh file beside the old one
    Write,
    Flush, // fsync of the fresh file
    Close,
    Rename, // the fresh file takes the old one's name
    FlushFolder,
};

struct WholeFileResult {
    int error = 0; // errno; 0: the new bytes are in place
    WriteStep step = WriteStep::Create;
    explicit operator bool() const { return error == 0; }
};

// Called before each step; an answer other than 0 makes that step fail with
// that errno. Lets tests fail or stop a save at any step.
using WriteStepProbe = std::function<int(WriteStep)>;

// Replaces `path` with `bytes`. A new file gets 0666 less the umask, a
// replaced one keeps its permission bits. On failure the old file is
// untouched and the fresh one removed.
WholeFileResult WriteWholeFile(const QString &path, const QByteArray &bytes,
                               const WriteStepProbe &probe = {});

// The fresh files a stopped save leaves beside `path` ("<name>.XXXXXX"),
// regular files of the running user's only; removes them and says how many.
int RemoveUnfinishedWrites(const QString &path);

} // namespace bw

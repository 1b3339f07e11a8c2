#pragma once
// A program run as root with a user's environment (sudo -E) must not read or
// write that user's files: through a link the user placed, root would write
// wherever the user pointed it. A root run therefore uses a settings or
// history path only when root owns every folder on the way and the file, and
// none of them is a link.
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace bw {

// lstat(2), replaceable by tests.
using LstatFn = std::function<int(const char *path, struct stat *st)>;

struct PathOwnerCheck {
    uid_t effectiveUid;
    LstatFn lstat;
    // This process: its effective uid and the real lstat.
    static PathOwnerCheck ThisProcess();
};

// Why `absolutePath` must not be used by this run; empty when it may. Users
// may use any path (their own rules apply there); for root, every part of
// the path that exists must be root's and no link. A part that does not exist
// yet is root's to make.
QString RootPathRefusal(const QString &absolutePath, const PathOwnerCheck &check);

} // namespace bw

/*
 * Replaces a file by way of a randomly named sibling that is renamed over it, and clears away
 * siblings that a stopped save left behind. The save asks the probe before each step, and failures
 * up to the rename go through one lambda that unlinks the sibling. The cleanup knows leftovers by
 * the shape of their names, so SuffixLength and the characters RandomSuffix() draws from must stay
 * in step with IsSuffixChar().
 */
#include "WholeFileWrite.h"

#include "core/UniqueFd.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

constexpr int SuffixLength = 6;

bool IsSuffixChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

QByteArray RandomSuffix()
{
    static constexpr char Chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    // The bounds are inclusive and sizeof counts the closing NUL: 62 characters give 63, less 2 is
    // 61, the index of the last one.
    std::uniform_int_distribution<int> pick(0, int(sizeof Chars) - 2);
    QByteArray s;
    for (int i = 0; i < SuffixLength; ++i)
        s += Chars[pick(gen)];
    return s;
}

int Probe(const WriteStepProbe &probe, WriteStep step)
{
    return probe ? probe(step) : 0;
}

} // namespace

WholeFileResult WriteWholeFile(const QString &path, const QByteArray &bytes, const WriteStepProbe &probe)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QByteArray fresh;
    // fresh holds a name only while the sibling exists under it, so a failure before the create
    // unlinks nothing. The error comes in by value, so the unlink cannot overwrite the errno being
    // reported.
    const auto fail = [&](WriteStep step, int error) {
        if (!fresh.isEmpty())
            ::unlink(fresh.constData());
        return WholeFileResult{error, step};
    };

    int error = Probe(probe, WriteStep::Create);
    if (error)
        return fail(WriteStep::Create, error);
    UniqueFd fd;
    // O_EXCL refuses a name already in use, even by a dangling link, so only EEXIST is worth
    // another suffix; other errors end the loop at once.
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        const QByteArray name = target + '.' + RandomSuffix();
        fd.Reset(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd)
            fresh = name;
        else if (errno != EEXIST)
            break;
    }
    if (!fd)
        return fail(WriteStep::Create, errno);
    // fchmod is not subject to the umask, so the old mode is carried over exactly, setuid, setgid
    // and sticky bits included. When there is no old file, the mode given by open stands.
    struct stat old;
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd.Get(), old.st_mode & 07777);

    if ((error = Probe(probe, WriteStep::Write)))
        return fail(WriteStep::Write, error);
    // A write may take only part: of 10 bytes it accepts 4, done becomes 4 and the next call
    // offers the other 6. A result of 0 sets no errno, so it is reported as ENOSPC.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.Get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(WriteStep::Write, n < 0 ? errno : ENOSPC);
        done += n;
    }
    if ((error = Probe(probe, WriteStep::Flush)))
        return fail(WriteStep::Flush, error);
    // Must come before the rename: otherwise the new name could reach the disk ahead of the data,
    // and a power cut would leave a short or empty file.
    if (::fsync(fd.Get()) != 0)
        return fail(WriteStep::Flush, errno);
    if ((error = Probe(probe, WriteStep::Close)))
        return fail(WriteStep::Close, error);
    if (const int closeError = fd.Close())
        return fail(WriteStep::Close, closeError);
    if ((error = Probe(probe, WriteStep::Rename)))
        return fail(WriteStep::Rename, error);
    if (::rename(fresh.constData(), target.constData()) != 0)
        return fail(WriteStep::Rename, errno);
    fresh.clear();

    // The new bytes are in place whatever happens now; a failed flush of
    // the folder only leaves the rename less certain to outlive a power cut,
    // and saying "not saved" would be wrong.
    if (Probe(probe, WriteStep::FlushFolder) == 0) {
        UniqueFd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir)
            ::fsync(dir.Get());
    }
    return {};
}

// Must not run while a save of the same path is under way: that save's sibling matches as well,
// and without it the rename would fail.
int RemoveUnfinishedWrites(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray prefix = QFile::encodeName(info.fileName()) + '.';
    UniqueFd dirFd(::open(QFile::encodeName(info.absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd)
        return 0;
    // The listing takes a descriptor of its own; it is the listing's once
    // fdopendir has it, still ours to close when it fails.
    UniqueFd listed(::dup(dirFd.Get()));
    DIR *dir = listed ? ::fdopendir(listed.Get()) : nullptr;
    if (!dir)
        return 0;
    listed.Release();
    int removed = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        // For "a.conf" the prefix is "a.conf." with 7 characters, so only names of 13 go on:
        // "a.conf.x7Qp2Z" does, "a.conf.bak" does not.
        if (name.size() != prefix.size() + SuffixLength || !name.startsWith(prefix))
            continue;
        const QByteArray suffix = name.sliced(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(), IsSuffixChar))
            continue;
        struct stat st;
        // The entry itself is examined, not what a link points to, so links are left alone. Going
        // through dirFd keeps the check and the removal in the folder that was listed, even if its
        // path is renamed meanwhile.
        if (::fstatat(dirFd.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dirFd.Get(), name.constData(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace bw

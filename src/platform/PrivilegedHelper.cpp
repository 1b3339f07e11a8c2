/*
 * Has a child process open listening sockets and set the clock for the program, one request and
 * one reply at a time over a socket pair. The first request starts the child, and later ones reuse
 * it through sock_ and pid_. When an exchange breaks down, the child is shut down and, if it was
 * an old one, replaced once. The socket is shared without a lock, so calls must not overlap. The
 * clock setter at the end tries the direct call first and turns to the child only on a refusal.
 */
#include "platform/PrivilegedHelper.h"

#include "helper/helper_protocol.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bw {

namespace {

// The helper answers at once (a bind or a clock call); a helper that does not
// answer within this is taken as gone, so the program never hangs on it.
constexpr int ReplyTimeoutMs = 5000;

} // namespace

PrivilegedHelper::PrivilegedHelper(QString helperPath, QStringList launcher)
    : path_(helperPath.isEmpty() ? DefaultPath() : std::move(helperPath)),
      launcher_(std::move(launcher))
{
}

PrivilegedHelper::~PrivilegedHelper()
{
    Shut();
}

QString PrivilegedHelper::DefaultPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bellwarden-helper");
}

bool PrivilegedHelper::Start()
{
    // An open socket does not prove the helper still lives; a dead one shows up in Exchange.
    if (sock_ >= 0)
        return true;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return false;
    // dup2 onto the same number would leave close-on-exec set.
    if (sv[1] == BW_HELPER_FD) {
        // The lowest number allowed is one above BW_HELPER_FD, so the copy cannot land on it
        // again.
        const int moved = ::fcntl(sv[1], F_DUPFD_CLOEXEC, BW_HELPER_FD + 1);
        ::close(sv[1]);
        if (moved < 0) {
            ::close(sv[0]);
            return false;
        }
        sv[1] = moved;
    }

    // argv points into these byte arrays, so the list is complete before the pointers are taken
    // and stays alive until the spawn.
    std::vector<QByteArray> words;
    for (const QString &w : launcher_)
        words.push_back(QFile::encodeName(w));
    words.push_back(QFile::encodeName(path_));
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char *envp[] = {nullptr}; // the helper reads no environment; give it none

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], BW_HELPER_FD);
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals would otherwise pass to the helper through exec.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // A launcher is looked up in PATH and gets the helper's path as its last argument; the helper
    // alone is run by its path.
    const int rc = launcher_.isEmpty()
        ? ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp)
        : ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (rc != 0) { // no helper beside the program, or not executable
        ::close(sv[0]);
        return false;
    }
    sock_ = sv[0];
    pid_ = pid;
    return true;
}

void PrivilegedHelper::Shut()
{
    if (sock_ >= 0) {
        ::close(sock_); // the helper reads end of file and exits
        sock_ = -1;
    }
    if (pid_ <= 0)
        return;
    // Up to 100 looks 10 ms apart: about a second to exit unforced. An error other than EINTR
    // means there is no child left to reap.
    for (int i = 0; i < 100; ++i) {
        const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR)) {
            pid_ = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL); // stuck: it must not outlive its use
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Returns the helper's own answer, 0 or a positive errno, or -1 when the conversation failed.
// After -1 the caller must shut the helper down: a reply arriving late would be read as the answer
// to the next request.
int PrivilegedHelper::Exchange(const void *request, size_t size, int *fd)
{
    *fd = -1;
    ssize_t n;
    do
        n = ::send(sock_, request, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(size))
        return -1;

    pollfd p{sock_, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, ReplyTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return -1;

    bw_helper_reply reply{};
    iovec iov{&reply, sizeof reply};
    // The union gives the control buffer the alignment a cmsghdr needs.
    union {
        cmsghdr h;
        char b[CMSG_SPACE(sizeof(int))];
    } ctl{};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = ctl.b;
    m.msg_controllen = sizeof ctl.b;
    do
        n = ::recvmsg(sock_, &m, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return -1;

    for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS
            && c->cmsg_len == CMSG_LEN(sizeof(int)) && *fd < 0)
            memcpy(fd, CMSG_DATA(c), sizeof(int));
    }
    // A descriptor that came with a rejected reply is already open in this process, so it is
    // closed here.
    if (n != sizeof reply || reply.magic != BW_HELPER_MAGIC || (m.msg_flags & MSG_CTRUNC)
        || reply.error < 0) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
        return -1;
    }
    return reply.error;
}

int PrivilegedHelper::OpenListener(quint16 port, int backlog)
{
    // The kernel caps the backlog anyway; a large one means "as many as may be".
    const bw_helper_request req
        = bw_helper_listen_request(port, std::min(backlog, BW_HELPER_MAX_BACKLOG));
    // A helper that was running may have died since its last use: one fresh start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // If an idle helper has died, the first pass fails and shuts it, and the second starts a
        // new one. A failure on a fresh helper ends the loop at once.
        const bool fresh = sock_ < 0;
        if (!Start())
            return -EACCES;
        int fd = -1;
        const int r = Exchange(&req, sizeof req, &fd);
        // Success without a descriptor is no use to the caller and counts as a broken exchange.
        if (r == 0 && fd >= 0)
            return fd;
        if (r > 0)
            return -r;
        if (fd >= 0)
            ::close(fd);
        Shut();
        if (fresh)
            break;
    }
    return -EACCES;
}

int PrivilegedHelper::SetClock(const struct timespec &t)
{
    const bw_helper_request req = bw_helper_clock_request(t.tv_sec, t.tv_nsec);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = sock_ < 0;
        if (!Start())
            return EPERM;
        int fd = -1;
        const int r = Exchange(&req, sizeof req, &fd);
        if (fd >= 0)
            ::close(fd);
        // A positive errno is the helper's verdict, not a broken exchange, so it is not retried.
        if (r >= 0)
            return r;
        Shut();
        if (fresh)
            break;
    }
    return EPERM;
}

int DirectClockSettime(const struct timespec &t)
{
    return ::clock_settime(CLOCK_REALTIME, &t) == 0 ? 0 : errno;
}

// The returned setter holds the helper by reference, so the helper must outlive it.
ClockSetter PrivilegedClockSetter(PrivilegedHelper &helper, ClockSetter direct)
{
    return [&helper, direct = std::move(direct)](const struct timespec &t) {
        const int err = direct(t);
        if (err != EPERM && err != EACCES)
            return err;
        // If the helper fails too, the caller sees the first refusal, not the helper's error.
        return helper.SetClock(t) == 0 ? 0 : err;
    };
}

ClockSetter PrivilegedClockSetter(PrivilegedHelper &helper)
{
    return PrivilegedClockSetter(helper, DirectClockSettime);
}

} // namespace bw

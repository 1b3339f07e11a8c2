// A small client of bellwarden-helper for the end-to-end test, through the
// program's own PrivilegedHelper. Usage: bellwarden-helper-probe HELPER COMMAND
//   bind    try to bind port 13 directly (no helper): "bind: ok" or "bind: EACCES"
//   listen  get a listener on 13 from the helper, print "listen: ok", accept one
//           connection and write "probe\n" to it
//   clock   ask the helper to set the clock to the current time: "clock: ok" or
//           "clock: EPERM" (current time, so even a success would not move it)
//   hold    start the helper, print "helper <pid>", then wait to be killed
#include "platform/PrivilegedHelper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Report(const char *what, int err)
{
    std::printf("%s: %s\n", what, err == 0 ? "ok" : strerrorname_np(err));
    std::fflush(stdout);
    return err == 0 ? 0 : 1;
}

int DirectBind()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(13);
    const int r = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : errno;
    ::close(s);
    return Report("bind", r);
}

int Listen(bw::PrivilegedHelper &helper)
{
    const int fd = helper.OpenListener(13, 16);
    if (fd < 0)
        return Report("listen", -fd);
    Report("listen", 0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1)
        return Report("accept", ETIMEDOUT);
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0)
        return Report("accept", errno);
    const char line[] = "probe\n";
    const bool written = ::write(c, line, sizeof line - 1) == ssize_t(sizeof line - 1);
    ::close(c);
    ::close(fd);
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HELPER bind|listen|clock|hold\n", argv[0]);
        return 2;
    }
    bw::PrivilegedHelper helper(QString::fromLocal8Bit(argv[1]));
    const QByteArray command(argv[2]);
    if (command == "bind")
        return DirectBind();
    if (command == "listen")
        return Listen(helper);
    if (command == "clock") {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return Report("clock", helper.SetClock(now));
    }
    if (command == "hold") {
        const int fd = helper.OpenListener(13, 16);
        if (fd < 0)
            return Report("hold", -fd);
        std::printf("helper %d\n", int(helper.HelperPid()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    std::fprintf(stderr, "unknown command %s\n", argv[2]);
    return 2;
}

// The reference daytime server for comparison: single-threaded epoll, no
// framework. Accepts, writes a fixed-form daytime text, shuts its sending
// side down and reads (dropping) until the client closes. The text is made
// once a second, as the program's is, so that what is compared is the
// serving alone and not the formatting.
//   bw_refserver PORT
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

// One loop serves both kinds of descriptor: the listening socket yields new clients, which get
// their whole reply at once, and a client's own socket is then watched just to learn when it
// closes. No per-connection state is needed, since nothing remains to be sent.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    // A client keeps its descriptor until it closes its side, so many can be open together; use
    // the hard limit.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(std::atoi(argv[1])));
    if (bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(lfd, 4096) != 0) {
        std::perror("listen");
        return 1;
    }
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = lfd;
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    static char scratch[16384];
    epoll_event events[256];
    char text[64];
    int len = 0;
    // No real time matches -1 here, so the first client makes the text.
    time_t second = -1;
    for (;;) {
        const int n = epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == lfd) {
                // Take the whole backlog on one wake-up. The listening socket is non-blocking, so
                // accept4 fails with EAGAIN once the queue is empty instead of stalling the other
                // clients.
                for (;;) {
                    const int c = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0)
                        break;
                    const time_t now = time(nullptr);
                    if (now != second) {
                        tm t{};
                        localtime_r(&now, &t);
                        static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thur", "Fri", "Sat"};
                        static const char *months[] = {"Jan",  "Feb", "Mar",  "Apr", "May", "June",
                                                       "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
                        // Hour and day have no leading zero, so the length varies and is kept in
                        // len. tm_year counts from 1900: 126 gives 2026.
                        len = std::snprintf(text, sizeof text, "%s %s %d %d:%02d:%02d %d", days[t.tm_wday],
                                            months[t.tm_mon], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                                            t.tm_year + 1900);
                        second = now;
                    }
                    // A new socket's send buffer is empty, so these few bytes fit without waiting.
                    // MSG_NOSIGNAL keeps a client that has already gone from killing the process
                    // with SIGPIPE.
                    send(c, text, size_t(len), MSG_NOSIGNAL);
                    // The client sees the end of the text now, while this side can still read
                    // until the client closes too.
                    shutdown(c, SHUT_WR);
                    epoll_event cev{};
                    cev.events = EPOLLIN | EPOLLRDHUP;
                    cev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                }
            } else {
                // Closing a TCP socket with unread input makes Linux send a reset, which can cost
                // the client its reply; so input is read and dropped until recv gives 0 or an
                // error. One scratch buffer serves all clients, as its contents are never used.
                for (;;) {
                    const ssize_t r = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
                    if (r > 0)
                        continue;
                    if (r < 0 && errno == EAGAIN)
                        break;
                    close(fd);
                    break;
                }
            }
        }
    }
}

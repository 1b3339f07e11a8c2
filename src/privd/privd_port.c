#define _GNU_SOURCE
#include "privd_port.h"

#include "privd_reply.h"

#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#define DAYTIME_PORT 13

/* A socket on port 13 on every address: IPv6 with IPv4 mapped in, or IPv4
 * alone where the machine has no IPv6. A stream socket listens. Returns the
 * fd or -errno. */
static int open_port(int type)
{
    int stream = type == SOCK_STREAM, flags = SOCK_CLOEXEC | (stream ? 0 : SOCK_NONBLOCK);
    int fd = socket(AF_INET6, type | flags, 0);
    if (fd >= 0) {
        int off = 0, on = 1;
        struct sockaddr_in6 a6 = {.sin6_family = AF_INET6,
                                  .sin6_port = htons(DAYTIME_PORT),
                                  .sin6_addr = in6addr_any};
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
            (!stream || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
            bind(fd, (struct sockaddr *)&a6, sizeof a6) == 0 && (!stream || listen(fd, SOMAXCONN) == 0))
            return fd;
        int e = errno;
        close(fd);
        if (e != EADDRNOTAVAIL && e != EAFNOSUPPORT)
            return -e;
    } else if (errno != EAFNOSUPPORT) {
        return -errno;
    }
    fd = socket(AF_INET, type | flags, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    struct sockaddr_in a4 = {.sin_family = AF_INET,
                             .sin_port = htons(DAYTIME_PORT),
                             .sin_addr.s_addr = htonl(INADDR_ANY)};
    if ((stream && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        bind(fd, (struct sockaddr *)&a4, sizeof a4) != 0 || (stream && listen(fd, SOMAXCONN) != 0)) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

int do_open_port(struct request *req)
{
    int stream = req->kind == OPEN_LISTENER;
    const char *what = stream ? "a listener on port" : "a UDP socket on port";
    int fd = open_port(stream ? SOCK_STREAM : SOCK_DGRAM);
    /* Lines about ports share the caller's log limit: a loop of calls
     * cannot flood the log. */
    struct caller_id who = caller_of(req);
    char line[160];
    if (fd < 0) {
        snprintf(line, sizeof line, "asked for %s %d: %s", what, DAYTIME_PORT, strerror(-fd));
        limits_log(&who, LOG_WARNING, line, monotonic_usec());
        return reply_errno(req->call, -fd, stream ? "TCP port 13" : "UDP port 13");
    }
    snprintf(line, sizeof line, "was given %s %d", what, DAYTIME_PORT);
    limits_log(&who, LOG_INFO, line, monotonic_usec());
    int r = sd_bus_reply_method_return(req->call, "h", fd); /* the message holds its own copy */
    close(fd);
    return r;
}

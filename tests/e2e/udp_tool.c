/* Daytime over UDP for the end-to-end tests.
 *
 *   udp_tool ask HOST PORT TIMEOUT_MS [SRC_ADDR [SRC_PORT]]
 *       One datagram from a connected socket (as scripted clients use, so a
 *       reply from another address than HOST is not taken); prints the
 *       reply's bytes. Exit 0 with a reply, 3 with none in time, 4 when a
 *       second reply came as well.
 *   udp_tool flood HOST PORT SRC_ADDR PER_SECOND SECONDS
 *       Sends PER_SECOND datagrams a second for SECONDS from one source,
 *       reading replies all along and for a second after; prints
 *       "sent=N replies=M".
 *   udp_tool hold PORT SECONDS
 *       Holds the UDP port on every address (dual-stack), answering nothing.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int resolve(const char *host, const char *port, struct sockaddr_storage *out, socklen_t *len)
{
    struct addrinfo hints = {0}, *res = NULL;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (getaddrinfo(host, port, &hints, &res) != 0 || !res)
        return -1;
    memcpy(out, res->ai_addr, res->ai_addrlen);
    *len = res->ai_addrlen;
    freeaddrinfo(res);
    return 0;
}

/* A UDP socket of the server's family, bound to SRC (and SRC_PORT) when
 * given, connected to the server. */
static int connected(const char *host, const char *port, const char *src, const char *srcPort)
{
    struct sockaddr_storage to, from;
    socklen_t toLen, fromLen;
    if (resolve(host, port, &to, &toLen) != 0) {
        fprintf(stderr, "bad address %s\n", host);
        exit(2);
    }
    int fd = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        exit(2);
    }
    if (src && *src) {
        if (resolve(src, srcPort ? srcPort : "0", &from, &fromLen) != 0) {
            fprintf(stderr, "bad address %s\n", src);
            exit(2);
        }
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, (struct sockaddr *)&from, fromLen) != 0) {
            perror("bind");
            exit(2);
        }
    }
    if (connect(fd, (struct sockaddr *)&to, toLen) != 0) {
        perror("connect");
        exit(2);
    }
    return fd;
}

static int ask(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    int fd = connected(argv[2], argv[3], argc > 5 ? argv[5] : NULL, argc > 6 ? argv[6] : NULL);
    int timeout = atoi(argv[4]);
    if (send(fd, "?", 1, 0) != 1) {
        perror("send");
        return 2;
    }
    char buf[2048];
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0)
        return 3;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0)
        return 3; /* e.g. ECONNREFUSED: nothing listens */
    fwrite(buf, 1, (size_t)n, stdout);
    /* One request, one reply: anything more within a moment is a fault. */
    if (poll(&p, 1, 300) > 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0)
        return 4;
    return 0;
}

static int flood(int argc, char **argv)
{
    if (argc < 7)
        return 2;
    int fd = connected(argv[2], argv[3], argv[4], NULL);
    int perSecond = atoi(argv[5]);
    double seconds = atof(argv[6]);
    int rcv = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    long long start = now_ms(), end = start + (long long)(seconds * 1000), quiet = end + 1000;
    long sent = 0, replies = 0;
    char buf[2048];
    for (;;) {
        long long t = now_ms();
        if (t >= quiet)
            break;
        long due = t < end ? (long)((t - start) * perSecond / 1000) + 1 : sent;
        while (sent < due && send(fd, "?", 1, MSG_DONTWAIT) == 1)
            ++sent;
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, 1);
        while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0)
            ++replies;
    }
    printf("sent=%ld replies=%ld\n", sent, replies);
    return 0;
}

static int hold(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0), off = 0;
    struct sockaddr_in6 a = {0};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons((unsigned short)atoi(argv[2]));
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("bind");
        return 1;
    }
    sleep((unsigned)atoi(argv[3]));
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "ask") == 0)
        return ask(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "flood") == 0)
        return flood(argc, argv);
    if (argc >= 2 && strcmp(argv[1], "hold") == 0)
        return hold(argc, argv);
    fprintf(stderr, "usage: %s ask|flood|hold ...\n", argv[0]);
    return 2;
}

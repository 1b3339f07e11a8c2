/* Test tool for the end-to-end tests: a daytime client that checks replies,
 * a load and abuse driver for the server, and small fake servers.
 *
 *   daytime_tool get HOST PORT TIMEOUT_MS
 *       one connection; prints the reply bytes as received; exit 0 when the
 *       server closed, 2 on timeout, 1 when the connect failed, 3 on a reset.
 *   daytime_tool load HOST PORT ROUNDS CONCURRENCY FLOOD_KB RESETS NOREAD
 *       per round: CONCURRENCY well-behaved clients connect at once, together
 *       with RESETS clients that abort with a reset, NOREAD clients that send
 *       and never read, and one client sending FLOOD_KB kilobytes; every
 *       well-behaved client must get exactly one daytime text, then the close.
 *       Prints one line per round and a summary; exit 1 on any loss.
 *   daytime_tool serve HOST PORT TEXT|@FILE|now[+-SECONDS][:FORMAT]|--silent|--full [LOGFILE]
 *       accepts forever; answers TEXT (or FILE's bytes) and closes, or holds the connection
 *       and says nothing; appends one line per accepted connection to LOGFILE:
 *       "accepted" and the monotonic clock in seconds.
 *       "now" answers this machine's real time, moved by BW_CLOCKSHIM_SHIFT (plus SECONDS, which may have a
 *       fraction: now+0.37 is a clock 370 ms ahead) at the moment of
 *       accepting, in local time by strftime FORMAT (default "%a %b %d %H:%M:%S %Y\r\n";
 *       "\r" and "\n" in FORMAT are turned into CR and LF). A FORMAT that starts with "!" is
 *       written in UTC; in it "%J" is the modified Julian day and "%f" the
 *       milliseconds, so NIST's line is
 *       'now+0.05:!\n%J %y-%m-%d %H:%M:%S 00 0 0  50.0 UTC(NIST) *\n' (a server
 *       that sends its time 50 ms ahead, as its msADV field says) and ISO 8601
 *       with milliseconds is 'now:!%Y-%m-%dT%H:%M:%S.%fZ\n'. HOST may be an
 *       IPv6 address ("::1").
 *       --full never accepts and fills its queue, so the kernel drops later
 *       connection attempts: a server that does not answer at all.
 *   daytime_tool mute-udp HOST PORT
 *       binds a UDP port and reads forever without answering: a name server
 *       that has stopped answering.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static struct sockaddr_in make_addr(const char *host, int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
        fprintf(stderr, "bad address %s\n", host);
        exit(1);
    }
    return a;
}

static int connect_nb(const struct sockaddr_in *a)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("socket");
        exit(1);
    }
    if (connect(fd, (const struct sockaddr *)a, sizeof *a) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

/* The exact form this program's server writes, and nothing after it. */
static regex_t daytime_form;
static void compile_form(void)
{
    const char *re = "^(Sun|Mon|Tue|Wed|Thur|Fri|Sat) "
                     "(Jan|Feb|Mar|Apr|May|June|July|Aug|Sept|Oct|Nov|Dec) "
                     "([1-9]|[12][0-9]|3[01]) ([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] "
                     "[1-9][0-9][0-9][0-9]$";
    if (regcomp(&daytime_form, re, REG_EXTENDED | REG_NOSUB) != 0)
        exit(1);
}
static int is_daytime(const char *buf, size_t len)
{
    char tmp[32];
    if (len < 22 || len > 26 || memchr(buf, 0, len))
        return 0;
    memcpy(tmp, buf, len);
    tmp[len] = 0;
    return regexec(&daytime_form, tmp, 0, NULL, 0) == 0;
}

static int cmd_get(const char *host, int port, int timeout)
{
    struct sockaddr_in a = make_addr(host, port);
    int fd = connect_nb(&a);
    if (fd < 0)
        return 1;
    long long deadline = now_ms() + timeout;
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, timeout) != 1)
        return 2;
    int err = 0;
    socklen_t el = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
    if (err)
        return 1;
    char buf[4096];
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return 2;
        p.events = POLLIN;
        if (poll(&p, 1, (int)left) != 1)
            return 2;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return 3;
        }
        fwrite(buf, 1, (size_t)n, stdout);
        fflush(stdout);
    }
}

enum kind { GOOD, FLOOD, RESET, NOREAD };
struct conn {
    int fd;
    enum kind kind;
    int connected;
    int done;
    size_t len;
    char buf[64];
    long long to_send;
};

static char junk[65536];

/* One round; returns the number of well-behaved clients answered properly. */
static int run_round(const struct sockaddr_in *a, int good, long long flood_bytes, int resets, int noread,
                     long long *sent_total, int *bad_replies)
{
    int total = good + resets + noread + (flood_bytes > 0 ? 1 : 0);
    struct conn *c = calloc((size_t)total, sizeof *c);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    int answered = 0, open_good = 0, pending = 0;
    for (int i = 0; i < total; ++i) {
        c[i].kind = i < good             ? GOOD
            : i < good + resets          ? RESET
            : i < good + resets + noread ? NOREAD
                                         : FLOOD;
        c[i].to_send = c[i].kind == FLOOD ? flood_bytes : c[i].kind == NOREAD ? (long long)sizeof junk : 0;
        c[i].fd = connect_nb(a);
        if (c[i].fd < 0) {
            c[i].done = 1;
            continue;
        }
        struct epoll_event ev = {EPOLLOUT | EPOLLIN | EPOLLRDHUP, {.u32 = (unsigned)i}};
        epoll_ctl(ep, EPOLL_CTL_ADD, c[i].fd, &ev);
        if (c[i].kind == GOOD)
            ++open_good;
        if (c[i].kind != NOREAD)
            ++pending;
    }
    long long deadline = now_ms() + 60000;
    struct epoll_event evs[256];
    while (pending > 0 && now_ms() < deadline) {
        int n = epoll_wait(ep, evs, 256, 1000);
        for (int k = 0; k < n; ++k) {
            struct conn *x = &c[evs[k].data.u32];
            if (x->done)
                continue;
            if (!x->connected && (evs[k].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                int err = 0;
                socklen_t el = sizeof err;
                getsockopt(x->fd, SOL_SOCKET, SO_ERROR, &err, &el);
                if (err) {
                    x->done = 1;
                    --pending;
                    continue;
                }
                x->connected = 1;
                if (x->kind == RESET) {
                    struct linger l = {1, 0};
                    setsockopt(x->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    close(x->fd);
                    x->fd = -1;
                    x->done = 1;
                    --pending;
                    continue;
                }
                if (x->kind == GOOD) {
                    struct epoll_event ev = {EPOLLIN | EPOLLRDHUP, {.u32 = evs[k].data.u32}};
                    epoll_ctl(ep, EPOLL_CTL_MOD, x->fd, &ev);
                }
            }
            if (x->to_send > 0 && (evs[k].events & EPOLLOUT)) {
                for (;;) {
                    size_t chunk = x->to_send < (long long)sizeof junk ? (size_t)x->to_send : sizeof junk;
                    ssize_t w = send(x->fd, junk, chunk, MSG_NOSIGNAL);
                    if (w <= 0) {
                        if (w < 0 && errno != EAGAIN) { /* the server closed on us: expected */
                            x->to_send = 0;
                            if (x->kind == FLOOD) {
                                x->done = 1;
                                --pending;
                            }
                        }
                        break;
                    }
                    *sent_total += w;
                    x->to_send -= w;
                    if (x->to_send == 0)
                        break;
                }
                if (x->to_send == 0 && !x->done) {
                    if (x->kind == NOREAD) { /* holds its end open, never reads */
                        epoll_ctl(ep, EPOLL_CTL_DEL, x->fd, NULL);
                    } else {
                        struct epoll_event ev = {EPOLLIN | EPOLLRDHUP, {.u32 = evs[k].data.u32}};
                        epoll_ctl(ep, EPOLL_CTL_MOD, x->fd, &ev);
                    }
                }
            }
            if (x->done || x->kind == NOREAD)
                continue;
            if (evs[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                for (;;) {
                    char tmp[512];
                    ssize_t r = read(x->fd, tmp, sizeof tmp);
                    if (r > 0) {
                        size_t room = sizeof x->buf - x->len;
                        size_t take = (size_t)r < room ? (size_t)r : room;
                        memcpy(x->buf + x->len, tmp, take);
                        x->len += (size_t)r > room ? room + 1 : (size_t)r; /* mark overflow */
                        if (x->len > sizeof x->buf)
                            x->len = sizeof x->buf;
                        continue;
                    }
                    if (r < 0 && errno == EAGAIN)
                        break;
                    /* EOF or reset: this client is finished */
                    x->done = 1;
                    --pending;
                    if (x->kind == GOOD) {
                        if (r == 0 && is_daytime(x->buf, x->len))
                            ++answered;
                        else if (r == 0 && x->len > 0)
                            ++*bad_replies;
                    }
                    break;
                }
            }
        }
    }
    for (int i = 0; i < total; ++i)
        if (c[i].fd >= 0)
            close(c[i].fd);
    close(ep);
    free(c);
    (void)open_good;
    return answered;
}

static int cmd_load(const char *host, int port, int rounds, int conc, int flood_kb, int resets, int noread)
{
    struct sockaddr_in a = make_addr(host, port);
    int lost = 0, bad = 0, served = 0;
    long long sent = 0;
    memset(junk, 'x', sizeof junk);
    for (int r = 1; r <= rounds; ++r) {
        int bad_round = 0;
        long long t0 = now_ms();
        int ok = run_round(&a, conc, (long long)flood_kb * 1024, resets, noread, &sent, &bad_round);
        printf("round %d: answered %d of %d (bad replies %d) in %lld ms\n", r, ok, conc, bad_round,
               now_ms() - t0);
        fflush(stdout);
        served += ok;
        lost += conc - ok;
        bad += bad_round;
    }
    printf("served %d lost %d bad %d resets %d noread %d flooded_bytes %lld\n", served, lost, bad,
           resets * rounds, noread * rounds, sent);
    return lost == 0 ? 0 : 1;
}

/* The reply of a "now" server: the real time plus an offset, formatted. */
static size_t format_now(const char *form, char *out, size_t size)
{
    char *rest = NULL;
    /* Seconds, possibly with a fraction: "now+0.37" is a clock 370 ms ahead. */
    double shift = strtod(form + 3, &rest);
    char format[256] = "%a %b %d %H:%M:%S %Y\r\n";
    if (rest && *rest == ':') {
        size_t n = 0;
        for (const char *p = rest + 1; *p && n + 1 < sizeof format; ++p) {
            if (p[0] == '\\' && (p[1] == 'r' || p[1] == 'n')) {
                format[n++] = p[1] == 'r' ? '\r' : '\n';
                ++p;
            } else {
                format[n++] = *p;
            }
        }
        format[n] = 0;
    }
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts); /* the real clock, shim or not */
    /* ... on the test's day: the clock stand-in's whole-day shift, if any */
    const char *day = getenv("BW_CLOCKSHIM_SHIFT");
    long long day_ns = day && *day ? strtoll(day, NULL, 10) * 1000000000LL : 0;
    long long ns = (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec + day_ns +
        (long long)(shift * 1e9 + (shift < 0 ? -0.5 : 0.5));
    time_t t = (time_t)(ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL));
    long long ms = (ns - (long long)t * 1000000000LL) / 1000000;
    struct tm tm;
    const char *form_used = format;
    if (format[0] == '!') {
        gmtime_r(&t, &tm);
        ++form_used;
    } else {
        localtime_r(&t, &tm);
    }
    /* The two fields strftime does not know, written in before it runs. */
    char expanded[512];
    size_t n = 0;
    for (const char *p = form_used; *p && n + 16 < sizeof expanded; ++p) {
        if (p[0] == '%' && p[1] == 'J') {
            n += (size_t)snprintf(expanded + n, sizeof expanded - n, "%05lld",
                                  (long long)(t / 86400 + 40587));
            ++p;
        } else if (p[0] == '%' && p[1] == 'f') {
            n += (size_t)snprintf(expanded + n, sizeof expanded - n, "%03lld", ms);
            ++p;
        } else if (p[0] == '%' && p[1]) {
            expanded[n++] = *p++;
            expanded[n++] = *p;
        } else {
            expanded[n++] = *p;
        }
    }
    expanded[n] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral" /* the test's own format */
    return strftime(out, size, expanded, &tm);
#pragma GCC diagnostic pop
}

static int cmd_serve(const char *host, int port, const char *text, const char *log)
{
    struct sockaddr_in a;
    struct sockaddr_in6 a6;
    memset(&a6, 0, sizeof a6);
    int v6 = strchr(host, ':') != NULL;
    if (v6) {
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons((unsigned short)port);
        if (inet_pton(AF_INET6, host, &a6.sin6_addr) != 1) {
            fprintf(stderr, "bad address %s\n", host);
            return 1;
        }
    } else {
        a = make_addr(host, port);
    }
    int ls = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if ((v6 ? bind(ls, (struct sockaddr *)&a6, sizeof a6) : bind(ls, (struct sockaddr *)&a, sizeof a)) !=
            0 ||
        listen(ls, 4096) != 0) {
        perror("serve");
        return 1;
    }
    if (strcmp(text, "--full") == 0 && !v6) {
        /* Backlog 0 holds one finished handshake; two of our own fill it. */
        if (listen(ls, 0) != 0)
            return 1;
        for (int i = 0; i < 2; ++i)
            connect_nb(&a);
        for (;;)
            pause();
    }
    int silent = strcmp(text, "--silent") == 0;
    int now = strncmp(text, "now", 3) == 0;
    size_t text_len = strlen(text);
    if (text[0] == '@') { /* the reply is a file's bytes, NULs and all */
        FILE *f = fopen(text + 1, "rb");
        static char big[4 << 20];
        if (!f)
            return 1;
        text_len = fread(big, 1, sizeof big, f);
        fclose(f);
        text = big;
    }
    for (;;) {
        int fd = accept(ls, NULL, NULL);
        if (fd < 0)
            continue;
        if (log) {
            FILE *f = fopen(log, "a");
            if (f) {
                struct timespec mono;
                clock_gettime(CLOCK_MONOTONIC, &mono);
                fprintf(f, "accepted %.6f\n", (double)mono.tv_sec + mono.tv_nsec / 1e9);
                fclose(f);
            }
        }
        if (silent)
            continue; /* held open, never answered */
        static char stamp[512];
        const char *bytes = text;
        size_t len = text_len;
        if (now) { /* read the clock as the connection is taken */
            len = format_now(text, stamp, sizeof stamp);
            bytes = stamp;
        }
        for (size_t off = 0; off < len;) {
            ssize_t w = write(fd, bytes + off, len - off);
            if (w <= 0)
                break; /* the client went away: its business */
            off += (size_t)w;
        }
        close(fd);
    }
}

static int cmd_mute_udp(const char *host, int port)
{
    struct sockaddr_in a = make_addr(host, port);
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("mute-udp");
        return 1;
    }
    char buf[2048];
    for (;;)
        if (recv(s, buf, sizeof buf, 0) < 0 && errno != EINTR)
            return 1;
}

int main(int argc, char **argv)
{
    compile_form();
    if (argc == 5 && strcmp(argv[1], "get") == 0)
        return cmd_get(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (argc == 9 && strcmp(argv[1], "load") == 0)
        return cmd_load(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]),
                        atoi(argv[8]));
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "serve") == 0)
        return cmd_serve(argv[2], atoi(argv[3]), argv[4], argc == 6 ? argv[5] : NULL);
    if (argc == 4 && strcmp(argv[1], "mute-udp") == 0)
        return cmd_mute_udp(argv[2], atoi(argv[3]));
    fprintf(stderr, "usage: see the top of daytime_tool.c\n");
    return 64;
}

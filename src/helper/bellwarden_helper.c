/* bellwarden-helper: the two acts an ordinary user may not do - listen on TCP
 * port 13 and set the real-time clock - behind one private socket.
 *
 * The program starts it with its end of an AF_UNIX SOCK_SEQPACKET pair as
 * descriptor 3. Each datagram is one fixed-size request, answered by one
 * reply (a new listening socket travels with it as SCM_RIGHTS). The helper
 * keeps no state between requests, reads no files, arguments or environment,
 * and ends when the program goes: end of file on the socket, or the parent's
 * death signal. Of its rights it keeps only cap_net_bind_service and
 * cap_sys_time in the permitted set, and raises each one only around the one
 * call that needs it. */
#define _GNU_SOURCE
#include "helper_protocol.h"

#include <errno.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define CAP_BIT(c) (UINT64_C(1) << (c))

/* The rights held after start-up: the two we may need, if we were given them. */
static uint64_t kept_caps;

static int get_permitted(uint64_t *permitted)
{
    struct __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct d[2];
    if (syscall(SYS_capget, &h, d) != 0)
        return -1;
    *permitted = (uint64_t)d[1].permitted << 32 | d[0].permitted;
    return 0;
}

static int set_caps(uint64_t permitted, uint64_t effective)
{
    struct __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct d[2];
    memset(d, 0, sizeof d); /* inheritable stays empty: nothing passes to children */
    d[0].permitted = (uint32_t)permitted;
    d[1].permitted = (uint32_t)(permitted >> 32);
    d[0].effective = (uint32_t)effective;
    d[1].effective = (uint32_t)(effective >> 32);
    return (int)syscall(SYS_capset, &h, d);
}

/* Raising may fail (the right was never given); the call then fails on its
 * own with EPERM/EACCES, which is the honest answer. */
static void raise_cap(int cap)
{
    (void)set_caps(kept_caps, kept_caps & CAP_BIT(cap));
}

static void lower_caps(void)
{
    if (set_caps(kept_caps, 0) != 0)
        _exit(1); /* never go on serving with a right left raised */
}

/* Dual-stack: one IPv6 socket on [::] that takes IPv4 clients too, or IPv4
 * alone when the kernel has no IPv6. */
static int open_listener(int backlog, int *fd_out)
{
    struct sockaddr_storage a;
    socklen_t alen;
    int one = 1, off = 0, err = 0;
    memset(&a, 0, sizeof a);
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        struct sockaddr_in6 *a6 = (struct sockaddr_in6 *)&a;
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(BW_HELPER_PORT);
        a6->sin6_addr = in6addr_any;
        alen = sizeof *a6;
        if (setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
            err = errno;
    } else if (errno == EAFNOSUPPORT) {
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return errno;
        struct sockaddr_in *a4 = (struct sockaddr_in *)&a;
        a4->sin_family = AF_INET;
        a4->sin_port = htons(BW_HELPER_PORT);
        a4->sin_addr.s_addr = htonl(INADDR_ANY);
        alen = sizeof *a4;
    } else {
        return errno;
    }

    if (err == 0 && setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        err = errno;
    } else if (err == 0) {
        raise_cap(CAP_NET_BIND_SERVICE);
        if (bind(s, (const struct sockaddr *)&a, alen) != 0)
            err = errno;
        lower_caps();
        if (err == 0 && listen(s, backlog) != 0)
            err = errno;
    }
    if (err != 0) {
        close(s);
        return err;
    }
    *fd_out = s;
    return 0;
}

static int set_clock(int64_t sec, int64_t nsec)
{
    struct timespec ts;
    ts.tv_sec = (time_t)sec;
    ts.tv_nsec = (long)nsec;
    raise_cap(CAP_SYS_TIME);
    int err = clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
    lower_caps();
    return err;
}

/* Descriptors nobody should send us are closed at once. */
static void close_received_fds(struct msghdr *m)
{
    for (struct cmsghdr *c = CMSG_FIRSTHDR(m); c != NULL; c = CMSG_NXTHDR(m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < n; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof fd, sizeof fd);
            close(fd);
        }
    }
}

static int send_reply(int sock, const struct bw_helper_reply *rep, int fd)
{
    struct iovec iov = {(void *)rep, sizeof *rep};
    struct msghdr m;
    union {
        struct cmsghdr h;
        char b[CMSG_SPACE(sizeof(int))];
    } ctl;
    memset(&m, 0, sizeof m);
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    if (fd >= 0) {
        memset(&ctl, 0, sizeof ctl);
        m.msg_control = ctl.b;
        m.msg_controllen = sizeof ctl.b;
        struct cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    while (sendmsg(sock, &m, MSG_NOSIGNAL) < 0)
        if (errno != EINTR)
            return -1;
    return 0;
}

/* 1: served, go on; 0: the program went away; -1: the socket failed. */
static int serve_one(int sock)
{
    /* One byte more than a request, so a longer datagram shows as too long. */
    unsigned char buf[sizeof(struct bw_helper_request) + 1];
    union {
        struct cmsghdr h;
        char b[CMSG_SPACE(sizeof(int) * 16)];
    } ctl;
    struct iovec iov = {buf, sizeof buf};
    struct msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = ctl.b;
    m.msg_controllen = sizeof ctl.b;

    ssize_t n = recvmsg(sock, &m, MSG_CMSG_CLOEXEC);
    if (n == 0)
        return 0;
    if (n < 0)
        return errno == EINTR ? 1 : -1;
    close_received_fds(&m);

    struct bw_helper_request req;
    struct bw_helper_reply rep = {BW_HELPER_MAGIC, 0, 0, 0};
    int fd = -1;
    int err = bw_helper_validate(buf, (size_t)n, &req);
    if (err == 0) {
        rep.op = req.op;
        err = req.op == BW_HELPER_OP_LISTEN ? open_listener(req.backlog, &fd)
                                            : set_clock(req.sec, req.nsec);
    }
    rep.error = err;
    int sent = send_reply(sock, &rep, fd);
    if (fd >= 0)
        close(fd);
    return sent == 0 ? 1 : -1;
}

int main(int argc, char **argv)
{
    (void)argv;
    /* The program may die without closing its end (SIGKILL): go with it. */
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    int type = 0, domain = 0;
    socklen_t tl = sizeof type, dl = sizeof domain;
    if (argc != 1 || getsockopt(BW_HELPER_FD, SOL_SOCKET, SO_TYPE, &type, &tl) != 0
        || getsockopt(BW_HELPER_FD, SOL_SOCKET, SO_DOMAIN, &domain, &dl) != 0
        || type != SOCK_SEQPACKET || domain != AF_UNIX) {
        fputs("bellwarden-helper: this is Bellwarden's helper; Bellwarden starts it itself.\n",
              stderr);
        return 2;
    }
    /* Nothing inherited but the request socket and the standard streams. */
    if (close_range(BW_HELPER_FD + 1, ~0u, 0) != 0)
        for (int fd = BW_HELPER_FD + 1; fd < 1024; ++fd)
            close(fd);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);

    uint64_t permitted = 0;
    if (get_permitted(&permitted) != 0)
        return 1;
    kept_caps = permitted & (CAP_BIT(CAP_NET_BIND_SERVICE) | CAP_BIT(CAP_SYS_TIME));
    if (set_caps(kept_caps, 0) != 0)
        return 1;

    for (;;) {
        int r = serve_one(BW_HELPER_FD);
        if (r <= 0)
            return r == 0 ? 0 : 1;
    }
}

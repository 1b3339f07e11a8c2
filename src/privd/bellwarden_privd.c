/* bellwarden-privd: the two acts an ordinary desktop user may not do - step
 * the real-time clock and listen on TCP port 13 - as a system D-Bus service
 * that asks polkit, per call, whether the caller may.
 *
 *   org.bellwarden.Privileged1 /org/bellwarden/Privileged1
 *     SetTime(x usec_utc, b interactive)   one clock_settime(CLOCK_REALTIME)
 *     OpenDaytimeListener() -> h           a listening TCP socket on port 13
 *
 * Who the caller is comes only from the bus: polkit is asked about the
 * caller's unique bus name, and the uid and pid in the log come from the bus
 * daemon. Nothing the caller sends names a user.
 *
 * The instant asked for is the caller's "now" when the call came. polkit may
 * take a while (a password prompt), so the step is to that instant plus the
 * time that has passed since, on the monotonic clock: the caller's clock
 * reading stays right however long the answer took.
 *
 * Policy, the same the program applies when it may set the clock itself:
 *   - never an instant before the release date (Implausible);
 *   - a step of more than BW_LARGE_STEP_SECONDS from the current clock also
 *     needs org.bellwarden.set-time-large (StepTooLarge), unless the clock
 *     itself reads before the release date (a dead clock battery);
 *   - at most STEPS_PER_MINUTE steps in any minute (RateLimited);
 *   - every step goes to syslog with the caller's uid and pid, old and new time.
 *
 * The service runs as root: the bus policy lets only root own the name, and
 * a dedicated user would need an account the install cannot create portably.
 * Root here holds nothing but CAP_SYS_TIME and CAP_NET_BIND_SERVICE (bounding,
 * permitted and effective sets), with no_new_privs, so it can neither regain
 * rights nor pass them on; it opens no files, and its systemd unit makes the
 * file system read-only around it. It exits after a minute idle; the bus
 * starts it again on the next call. */
#define _GNU_SOURCE
#include "ReleaseFloor.h"

#include <errno.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#define BUS_NAME "org.bellwarden.Privileged1"
#define OBJECT_PATH "/org/bellwarden/Privileged1"
#define ERROR_PREFIX BUS_NAME ".Error."
/* The standard system-bus address, never DBUS_SYSTEM_BUS_ADDRESS: whoever
 * starts us must not be able to point us at a bus (and a polkit) of their own. */
#define SYSTEM_BUS "unix:path=/run/dbus/system_bus_socket"
#define POLKIT_NAME "org.freedesktop.PolicyKit1"
#define POLKIT_PATH "/org/freedesktop/PolicyKit1/Authority"
#define POLKIT_IFACE "org.freedesktop.PolicyKit1.Authority"
#define DAYTIME_PORT 13
#define STEPS_PER_MINUTE 6
#define USEC_PER_SEC INT64_C(1000000)
#define IDLE_USEC (60 * USEC_PER_SEC)
/* An administrator may take a while to type a password. */
#define INTERACTIVE_TIMEOUT_USEC (300 * USEC_PER_SEC)

enum request_kind { SET_TIME, OPEN_LISTENER };

/* One method call waiting for polkit's answer. */
struct request {
    sd_bus_message *call;
    enum request_kind kind;
    int64_t usec;
    uint64_t arrived;  /* CLOCK_MONOTONIC when the call came, usec */
    int interactive;
    int asked_large; /* the answer pending is about set-time-large */
};

static sd_bus *bus;
static unsigned pending;        /* requests waiting for polkit */
static uint64_t last_activity;  /* CLOCK_MONOTONIC, usec */
static uint64_t recent_steps[STEPS_PER_MINUTE]; /* CLOCK_MONOTONIC of the last steps, 0 = none */
static unsigned next_step_slot;

static uint64_t monotonic_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * USEC_PER_SEC + (uint64_t)ts.tv_nsec / 1000;
}

static int64_t realtime_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * USEC_PER_SEC + ts.tv_nsec / 1000;
}

/* "2026-12-15T09:30:00.123456Z" */
static const char *format_usec(int64_t usec, char *buf, size_t size)
{
    int64_t sec = usec / USEC_PER_SEC, frac = usec % USEC_PER_SEC;
    if (frac < 0) {
        frac += USEC_PER_SEC;
        sec -= 1;
    }
    time_t t = (time_t)sec;
    struct tm tm;
    if (gmtime_r(&t, &tm) == NULL || strftime(buf, size, "%Y-%m-%dT%H:%M:%S", &tm) == 0)
        snprintf(buf, size, "%lld s", (long long)sec);
    else
        snprintf(buf + strlen(buf), size - strlen(buf), ".%06lldZ", (long long)frac);
    return buf;
}

/* Keeps `keep` in every capability set and nothing else; no_new_privs. */
static int drop_privileges(uint64_t keep)
{
    for (unsigned cap = 0; cap < 64; cap++) {
        int r = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (r < 0)
            break; /* past the last capability this kernel knows */
        if (r == 1 && !(keep & (UINT64_C(1) << cap)) && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return -1;
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return -1;
    struct __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct d[2];
    if (syscall(SYS_capget, &h, d) != 0)
        return -1;
    for (int i = 0; i < 2; i++) {
        uint32_t k = (uint32_t)(keep >> (32 * i));
        d[i].permitted &= k;
        d[i].effective = d[i].permitted;
        d[i].inheritable = 0;
    }
    if (syscall(SYS_capset, &h, d) != 0)
        return -1;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

static int reply_error(sd_bus_message *call, const char *name, const char *text)
{
    char full[128];
    snprintf(full, sizeof full, ERROR_PREFIX "%s", name);
    return sd_bus_reply_method_errorf(call, full, "%s", text);
}

/* A system error as "System.Error.EADDRINUSE" and its text. */
static int reply_errno(sd_bus_message *call, int error, const char *what)
{
    const char *name = strerrorname_np(error);
    char full[64];
    snprintf(full, sizeof full, "System.Error.%s", name ? name : "EIO");
    return sd_bus_reply_method_errorf(call, full, "%s: %s", what, strerror(error));
}

/* The caller's uid and pid as the bus daemon recorded them for its
 * connection (for the log), never read from /proc. */
static void caller_ids(sd_bus_message *call, uid_t *uid, pid_t *pid)
{
    sd_bus_creds *creds = NULL;
    *uid = (uid_t)-1;
    *pid = 0;
    if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID | SD_BUS_CREDS_PID, &creds) >= 0) {
        (void)sd_bus_creds_get_euid(creds, uid);
        (void)sd_bus_creds_get_pid(creds, pid);
    }
    sd_bus_creds_unref(creds);
}

/* Full when STEPS_PER_MINUTE steps were made within the last minute. */
static int rate_limited(void)
{
    uint64_t oldest = recent_steps[next_step_slot];
    return oldest != 0 && monotonic_usec() - oldest < 60 * USEC_PER_SEC;
}

/* The instant the caller meant, as of now: polkit may have taken many
 * seconds (a password prompt), and the caller's instant has moved on with
 * the time that passed since the call came. */
static int64_t target_now(const struct request *req)
{
    return req->usec + (int64_t)(monotonic_usec() - req->arrived);
}

static int step_is_large(int64_t usec)
{
    int64_t now = realtime_usec();
    if (now < BW_RELEASE_FLOOR_SECONDS * USEC_PER_SEC)
        return 0; /* the clock is plainly wrong: any step is an improvement */
    int64_t diff = usec - now;
    return diff > BW_LARGE_STEP_SECONDS * USEC_PER_SEC || diff < -BW_LARGE_STEP_SECONDS * USEC_PER_SEC;
}

static int do_set_time(struct request *req)
{
    if (rate_limited())
        return reply_error(req->call, "RateLimited", "At most 6 clock steps a minute");
    uid_t uid;
    pid_t pid;
    caller_ids(req->call, &uid, &pid);
    int64_t waited = (int64_t)(monotonic_usec() - req->arrived);
    int64_t target = req->usec + waited;
    struct timespec ts = {(time_t)(target / USEC_PER_SEC), (long)(target % USEC_PER_SEC) * 1000};
    int64_t old = realtime_usec();
    char from[48], to[48];
    format_usec(old, from, sizeof from);
    format_usec(target, to, sizeof to);
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        int e = errno;
        syslog(LOG_ERR, "uid %u (pid %d) could not step the clock from %s to %s: %s", (unsigned)uid,
               (int)pid, from, to, strerror(e));
        return reply_errno(req->call, e, "clock_settime");
    }
    recent_steps[next_step_slot] = monotonic_usec();
    next_step_slot = (next_step_slot + 1) % STEPS_PER_MINUTE;
    syslog(LOG_NOTICE, "uid %u (pid %d) stepped the clock from %s to %s (%+.6f s; asked %.3f s earlier)",
           (unsigned)uid, (int)pid, from, to, (double)(target - old) / 1e6, (double)waited / 1e6);
    return sd_bus_reply_method_return(req->call, "");
}

/* A listening TCP socket on port 13 on every address: IPv6 with IPv4 mapped
 * in, or IPv4 alone where the machine has no IPv6. Returns the fd or -errno. */
static int open_listener(void)
{
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int off = 0, on = 1;
        struct sockaddr_in6 a6 = {.sin6_family = AF_INET6, .sin6_port = htons(DAYTIME_PORT), .sin6_addr = in6addr_any};
        if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            bind(fd, (struct sockaddr *)&a6, sizeof a6) == 0 && listen(fd, SOMAXCONN) == 0)
            return fd;
        int e = errno;
        close(fd);
        if (e != EADDRNOTAVAIL && e != EAFNOSUPPORT)
            return -e;
    } else if (errno != EAFNOSUPPORT) {
        return -errno;
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -errno;
    int on = 1;
    struct sockaddr_in a4 = {.sin_family = AF_INET, .sin_port = htons(DAYTIME_PORT), .sin_addr.s_addr = htonl(INADDR_ANY)};
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, (struct sockaddr *)&a4, sizeof a4) != 0 || listen(fd, SOMAXCONN) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    return fd;
}

static int do_open_listener(struct request *req)
{
    uid_t uid;
    pid_t pid;
    caller_ids(req->call, &uid, &pid);
    int fd = open_listener();
    if (fd < 0) {
        syslog(LOG_WARNING, "uid %u (pid %d) asked for port %d: %s", (unsigned)uid, (int)pid, DAYTIME_PORT,
               strerror(-fd));
        return reply_errno(req->call, -fd, "port 13");
    }
    syslog(LOG_INFO, "uid %u (pid %d) was given a listener on port %d", (unsigned)uid, (int)pid, DAYTIME_PORT);
    int r = sd_bus_reply_method_return(req->call, "h", fd); /* the message holds its own copy */
    close(fd);
    return r;
}

static void request_free(struct request *req)
{
    sd_bus_message_unref(req->call);
    free(req);
    pending--;
}

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error);

/* Asks polkit whether the caller of `req` may do `action`; the answer goes to
 * on_polkit_reply. The subject is the caller's unique bus name, so polkit
 * looks the caller up itself. */
static int check_authorization(struct request *req, const char *action)
{
    sd_bus_message *m = NULL;
    int r = sd_bus_message_new_method_call(bus, &m, POLKIT_NAME, POLKIT_PATH, POLKIT_IFACE, "CheckAuthorization");
    if (r >= 0)
        r = sd_bus_message_append(m, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                                  sd_bus_message_get_sender(req->call), action, 0,
                                  (uint32_t)(req->interactive ? 1 : 0) /* AllowUserInteraction */, "");
    if (r >= 0)
        r = sd_bus_call_async(bus, NULL, m, on_polkit_reply, req, req->interactive ? INTERACTIVE_TIMEOUT_USEC : 0);
    sd_bus_message_unref(m);
    return r;
}

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    struct request *req = userdata;
    last_activity = monotonic_usec();
    int authorized = 0, challenge = 0, r;
    const sd_bus_error *e = sd_bus_message_get_error(reply);
    if (e != NULL) {
        syslog(LOG_ERR, "polkit could not answer: %s: %s", e->name, e->message ? e->message : "");
    } else if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
               sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0) {
        syslog(LOG_ERR, "polkit's answer has an unexpected form");
        authorized = 0;
    }
    if (e != NULL) {
        r = reply_error(req->call, "NotAuthorized", "polkit could not be asked");
    } else if (!authorized && req->asked_large) {
        r = reply_error(req->call, "StepTooLarge",
                        "A step of more than 1000 s needs the polkit action org.bellwarden.set-time-large");
    } else if (!authorized) {
        uid_t uid;
        pid_t pid;
        caller_ids(req->call, &uid, &pid);
        const char *action = req->kind == SET_TIME ? "org.bellwarden.set-time" : "org.bellwarden.serve-daytime";
        syslog(LOG_WARNING, "uid %u (pid %d) was refused %s", (unsigned)uid, (int)pid, action);
        char text[128];
        snprintf(text, sizeof text, "The polkit action %s is not granted to this caller", action);
        r = reply_error(req->call, "NotAuthorized", text);
    } else if (req->kind == OPEN_LISTENER) {
        r = do_open_listener(req);
    } else if (!req->asked_large && step_is_large(target_now(req))) {
        req->asked_large = 1;
        if (check_authorization(req, "org.bellwarden.set-time-large") >= 0)
            return 1; /* still pending */
        r = reply_error(req->call, "NotAuthorized", "polkit could not be asked");
    } else {
        r = do_set_time(req);
    }
    if (r < 0)
        syslog(LOG_ERR, "could not answer a caller: %s", strerror(-r));
    request_free(req);
    return 1;
}

static int start_request(sd_bus_message *call, enum request_kind kind, int64_t usec, int interactive)
{
    struct request *req = calloc(1, sizeof *req);
    if (req == NULL)
        return -ENOMEM;
    req->call = sd_bus_message_ref(call);
    req->kind = kind;
    req->usec = usec;
    req->arrived = monotonic_usec();
    req->interactive = interactive;
    pending++;
    int r = check_authorization(req, kind == SET_TIME ? "org.bellwarden.set-time" : "org.bellwarden.serve-daytime");
    if (r < 0) {
        request_free(req);
        return reply_error(call, "NotAuthorized", "polkit could not be asked");
    }
    return 1;
}

static int method_set_time(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    int64_t usec;
    int interactive;
    last_activity = monotonic_usec();
    int r = sd_bus_message_read(call, "xb", &usec, &interactive);
    if (r < 0)
        return r;
    /* The cheap refusals come first: nobody is asked for a password in vain. */
    if (usec < BW_RELEASE_FLOOR_SECONDS * USEC_PER_SEC)
        return reply_error(call, "Implausible", "The instant lies before this program's release date " BW_RELEASE_DATE);
    if (usec >= BW_CLOCK_CEILING_SECONDS * USEC_PER_SEC)
        return reply_error(call, "Implausible", "The instant lies after 2100-01-01");
    if (rate_limited())
        return reply_error(call, "RateLimited", "At most 6 clock steps a minute");
    return start_request(call, SET_TIME, usec, interactive);
}

static int method_open_listener(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)userdata;
    (void)ret_error;
    last_activity = monotonic_usec();
    return start_request(call, OPEN_LISTENER, 0, 0);
}

static const sd_bus_vtable privileged_vtable[] = {
    SD_BUS_VTABLE_START(0),
    /* Open to every caller on the bus: polkit decides, per call. */
    SD_BUS_METHOD_WITH_NAMES("SetTime", "xb", SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive), "", ,
                             method_set_time, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenDaytimeListener", "", , "h", SD_BUS_PARAM(listener), method_open_listener,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

static int fail(const char *what, int r)
{
    syslog(LOG_ERR, "%s: %s", what, strerror(r < 0 ? -r : r));
    return EXIT_FAILURE;
}

/* Runs the bus until `done` says so; -errno on a bus failure. */
static int run_loop(int (*done)(void))
{
    for (;;) {
        int r = sd_bus_process(bus, NULL);
        if (r < 0)
            return r;
        if (r > 0)
            continue;
        if (done())
            return 0;
        uint64_t now = monotonic_usec(), wait = UINT64_MAX;
        if (pending == 0)
            wait = last_activity + IDLE_USEC > now ? last_activity + IDLE_USEC - now : 0;
        r = sd_bus_wait(bus, wait);
        if (r < 0 && r != -EINTR)
            return r;
    }
}

static int idle_long_enough(void)
{
    return pending == 0 && monotonic_usec() - last_activity >= IDLE_USEC;
}

static int nothing_pending(void)
{
    return pending == 0;
}

int main(int argc, char **argv)
{
    (void)argv;
    openlog("bellwarden-privd", LOG_PID, LOG_DAEMON);
    if (argc != 1) {
        fprintf(stderr, "bellwarden-privd takes no arguments; the system bus starts it.\n");
        return EXIT_FAILURE;
    }
    if (drop_privileges(UINT64_C(1) << CAP_SYS_TIME | UINT64_C(1) << CAP_NET_BIND_SERVICE) != 0)
        return fail("dropping privileges", errno);

    int r = sd_bus_new(&bus);
    if (r >= 0)
        r = sd_bus_set_address(bus, SYSTEM_BUS);
    if (r >= 0)
        r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0)
        r = sd_bus_set_trusted(bus, 0);
    if (r >= 0)
        r = sd_bus_start(bus);
    if (r < 0)
        return fail("connecting to the system bus", r);
    r = sd_bus_add_object_vtable(bus, NULL, OBJECT_PATH, BUS_NAME, privileged_vtable, NULL);
    if (r >= 0)
        r = sd_bus_request_name(bus, BUS_NAME, 0);
    if (r < 0)
        return fail("taking the name " BUS_NAME, r);

    last_activity = monotonic_usec();
    r = run_loop(idle_long_enough);
    if (r < 0)
        return fail("on the system bus", r);
    /* Idle: give the name back, so the next call starts a new copy, then
     * answer whatever reached us before the bus saw the name go. */
    r = sd_bus_release_name(bus, BUS_NAME);
    if (r >= 0)
        r = run_loop(nothing_pending);
    sd_bus_flush_close_unref(bus);
    return r < 0 ? fail("leaving the system bus", r) : EXIT_SUCCESS;
}

/* bellwarden-privd: the acts an ordinary desktop user may not do - change the
 * real-time clock and listen on port 13 - as a system D-Bus service that asks
 * polkit, per call, whether the caller may.
 *
 *   org.bellwarden.Privileged1 /org/bellwarden/Privileged1
 *     SetTime(x usec_utc, b interactive)       one clock_settime(CLOCK_REALTIME)
 *     SetTimeFrom(x usec_utc, b interactive, s server)
 *                                              the same, naming the time server
 *                                              the instant came from
 *     SetTimeWithin(x usec_utc, b interactive, s server, x bound_usec) -> s
 *                                              the same, then the kernel is
 *                                              told how far the clock may be
 *                                              off (-1: not measured); the
 *                                              answer says what it was told
 *     SlewTimeWithin(x offset_usec, x bound_usec) -> s
 *                                              the same for a slew
 *     SlewTime(x offset_usec)                  adjtimex: the clock runs a little
 *                                              fast or slow until it has moved
 *                                              by the offset
 *     OpenDaytimeListener() -> h               a listening TCP socket on port 13
 *     OpenDaytimeDatagram() -> h               a UDP socket bound to port 13
 *
 * Signs, everywhere in this service and its log: a change forward (to a
 * later time) is positive.
 *
 * Who the caller is comes only from the bus: when a call arrives the service
 * asks the bus daemon for the uid and pid behind the caller's unique name, and
 * polkit is asked about that unique name. Nothing the caller sends names a
 * user. A caller that cannot be identified (it left at once) is refused.
 *
 * The instant asked for is the caller's "now" when the call came. polkit may
 * take a while (a password prompt), so the step is to that instant plus the
 * time that has passed since, on the monotonic clock (target_at).
 *
 * Policy: the rule book (rules/clock_rules.h), the same the program applies
 * when it may set the clock itself - the plausible range (Implausible), the
 * large step and the dead battery's reach (StepTooLarge), the day's window of
 * unattended change kept in the budget file (BudgetSpent). What the rules
 * make only with consent needs org.bellwarden.set-time-large, which is asked
 * for only on an interactive call: an unattended one is refused, whatever
 * polkit holds from a password typed earlier. Besides:
 *   - a slew of more than BW_SLEW_LIMIT_USEC either way is no slew (Invalid);
 *   - rate limits per uid and for the machine (privd_limits.h), checked only
 *     once polkit allowed the call, so a refused caller learns nothing from
 *     them (RateLimited);
 *   - at most CALLS_PER_CALLER calls outstanding per caller connection and per
 *     uid, MAX_OUTSTANDING in all (Busy); calls that want no reply are
 *     ignored;
 *   - a failure of the bus or polkit is Unavailable, never NotAuthorized;
 *   - every change goes to syslog with the caller's uid and pid, the old and
 *     new time and the allowance used; refusals too, at most one line per uid
 *     every 10 s.
 *
 * The service runs as its own system user, bellwarden-privd, which alone
 * may own the bus name: systemd starts it so, with the two capabilities it is
 * for as ambient ones; started by the bus as root, it gives its state folder
 * to that user and becomes it (privd_rights.h). Either way it holds nothing
 * but CAP_SYS_TIME and CAP_NET_BIND_SERVICE (bounding, permitted and
 * effective sets), with no_new_privs, and no file of root's is its to read
 * or change. The only file it writes is the budget in its state folder. It
 * exits after a minute idle; the bus starts it again on the next call. */
#define _GNU_SOURCE
#include "privd_change.h"
#include "privd_limits.h"
#include "privd_request.h"
#include "privd_rights.h"
#include "privd_text.h"
#include "rules/clock_rules.h"

#include <errno.h>
#include <linux/capability.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

/* The standard system-bus address, never DBUS_SYSTEM_BUS_ADDRESS: whoever
 * starts us must not be able to point us at a bus (and a polkit) of their own. */
#define SYSTEM_BUS "unix:path=/run/dbus/system_bus_socket"
#define IDLE_USEC (60 * USEC_PER_SEC)
#define TRIM_ABOVE_BYTES (1024 * 1024)

static volatile sig_atomic_t stopping; /* SIGTERM: leave as when idle */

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
        /* A large message (the bus allows 32 MiB) leaves the heap grown
         * after it is freed: give the memory back before sleeping. */
        if (mallinfo2().fordblks > TRIM_ABOVE_BYTES)
            malloc_trim(0);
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
    return stopping || (pending == 0 && monotonic_usec() - last_activity >= IDLE_USEC);
}

static void on_sigterm(int sig)
{
    (void)sig;
    stopping = 1;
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
    const uint64_t keep = UINT64_C(1) << CAP_SYS_TIME | UINT64_C(1) << CAP_NET_BIND_SERVICE;
    if (limit_bounding_set(keep) != 0)
        return fail("dropping capabilities", errno);
    const char *why = "";
    int r = become_service_user(&why);
    if (r != 0)
        return fail(why, r);
    if (drop_privileges(keep) != 0)
        return fail("dropping privileges", errno);
    /* Stopped (systemd stops with SIGTERM): leave as when idle, answering
     * what is waiting and logging the status. No SA_RESTART, so the wait for
     * the bus ends at once. */
    struct sigaction term = {.sa_handler = on_sigterm};
    sigemptyset(&term.sa_mask);
    sigaction(SIGTERM, &term, NULL);

    r = sd_bus_new(&bus);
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

    char status[160];
    syslog(LOG_INFO,
           "started; unattended clock change in the last 24 h: %s; limits: %d changes a minute per user, "
           "%d for "
           "the machine, %d calls at a time per caller",
           budget_status(status, sizeof status), BW_CHANGES_PER_MINUTE_PER_USER,
           BW_CHANGES_PER_MINUTE_MACHINE, CALLS_PER_CALLER);
    last_activity = monotonic_usec();
    r = run_loop(idle_long_enough);
    if (r < 0)
        return fail("on the system bus", r);
    /* Idle: give the name back, so the next call starts a new copy, then
     * answer whatever reached us before the bus saw the name go. */
    r = sd_bus_release_name(bus, BUS_NAME);
    if (r >= 0)
        r = run_loop(nothing_pending);
    limits_flush();
    syslog(
        LOG_INFO,
        "idle, exiting; %lu calls answered, %lu without a reply ignored, %lu busy, %lu refused; unattended "
        "clock change in the last 24 h: %s",
        answered_calls, ignored_calls, busy_calls, limits_refusals(), budget_status(status, sizeof status));
    sd_bus_flush_close_unref(bus);
    return r < 0 ? fail("leaving the system bus", r) : EXIT_SUCCESS;
}

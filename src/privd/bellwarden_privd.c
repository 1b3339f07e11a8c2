/* bellwarden-privd: changes the real-time clock and opens port 13 for the
 * callers polkit allows, as a system bus service (privd_calls.h says what it
 * offers and on which terms). This file only sets the service up: the
 * rights it keeps, the bus, and the lines at its start and end. */
#define _GNU_SOURCE
#include "privd_change.h"
#include "privd_limits.h"
#include "privd_rights.h"
#include "privd_service.h"

#include <errno.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

static volatile sig_atomic_t stopping; /* SIGTERM: leave as when idle */

static int fail(const char *what, int r)
{
    syslog(LOG_ERR, "%s: %s", what, strerror(r < 0 ? -r : r));
    return EXIT_FAILURE;
}

static void on_sigterm(int sig)
{
    (void)sig;
    stopping = 1;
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

    struct service service = {0};
    if ((r = service_connect(&service, &why)) < 0)
        return fail(why, r);
    char status[160];
    syslog(LOG_INFO,
           "started; unattended clock change in the last 24 h: %s; limits: %d changes a minute per user, "
           "%d for "
           "the machine, %d calls at a time per caller",
           budget_status(status, sizeof status), BW_CHANGES_PER_MINUTE_PER_USER,
           BW_CHANGES_PER_MINUTE_MACHINE, CALLS_PER_CALLER);
    if ((r = service_serve(&service, &stopping)) < 0)
        return fail("on the system bus", r);
    r = service_leave(&service);
    limits_flush();
    syslog(
        LOG_INFO,
        "idle, exiting; %lu calls answered, %lu without a reply ignored, %lu busy, %lu refused; unattended "
        "clock change in the last 24 h: %s",
        service.answered_calls, service.ignored_calls, service.busy_calls, limits_refusals(),
        budget_status(status, sizeof status));
    service_close(&service);
    return r < 0 ? fail("leaving the system bus", r) : EXIT_SUCCESS;
}

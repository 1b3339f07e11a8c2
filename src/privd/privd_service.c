#define _GNU_SOURCE
#include "privd_service.h"

#include "privd_calls.h"

#include <errno.h>
#include <malloc.h>
#include <stdint.h>

#define SYSTEM_BUS "unix:path=/run/dbus/system_bus_socket"
#define IDLE_USEC (60 * USEC_PER_SEC)
#define TRIM_ABOVE_BYTES (1024 * 1024)

int service_connect(struct service *s, const char **what)
{
    *what = "connecting to the system bus";
    int r = sd_bus_new(&s->bus);
    if (r >= 0)
        r = sd_bus_set_address(s->bus, SYSTEM_BUS);
    if (r >= 0)
        r = sd_bus_set_bus_client(s->bus, 1);
    if (r >= 0)
        r = sd_bus_set_trusted(s->bus, 0);
    if (r >= 0)
        r = sd_bus_start(s->bus);
    if (r < 0)
        return r;
    *what = "taking the name " BUS_NAME;
    r = sd_bus_add_object_vtable(s->bus, NULL, OBJECT_PATH, BUS_NAME, privileged_vtable, s);
    if (r >= 0)
        r = sd_bus_request_name(s->bus, BUS_NAME, 0);
    s->last_activity = monotonic_usec();
    return r < 0 ? r : 0;
}

static int idle_long_enough(const struct service *s, const volatile sig_atomic_t *stopping)
{
    return *stopping || (s->pending == 0 && monotonic_usec() - s->last_activity >= IDLE_USEC);
}

/* Runs the bus until idle (`until_idle`) or until nothing is pending;
 * -errno on a bus failure. */
static int run_loop(struct service *s, int until_idle, const volatile sig_atomic_t *stopping)
{
    for (;;) {
        int r = sd_bus_process(s->bus, NULL);
        if (r < 0)
            return r;
        if (r > 0)
            continue;
        if (until_idle ? idle_long_enough(s, stopping) : s->pending == 0)
            return 0;
        /* A large message (the bus allows 32 MiB) leaves the heap grown
         * after it is freed: give the memory back before sleeping. */
        if (mallinfo2().fordblks > TRIM_ABOVE_BYTES)
            malloc_trim(0);
        uint64_t now = monotonic_usec(), wait = UINT64_MAX;
        if (s->pending == 0)
            wait = s->last_activity + IDLE_USEC > now ? s->last_activity + IDLE_USEC - now : 0;
        r = sd_bus_wait(s->bus, wait);
        if (r < 0 && r != -EINTR)
            return r;
    }
}

int service_serve(struct service *s, const volatile sig_atomic_t *stopping)
{
    return run_loop(s, 1, stopping);
}

int service_leave(struct service *s)
{
    static const volatile sig_atomic_t go_on = 0;
    /* A signal (systemd's SIGTERM as we leave) interrupts the call, which
     * is then made again: leaving never ends in a failure for that. */
    int r;
    do
        r = sd_bus_release_name(s->bus, BUS_NAME);
    while (r == -EINTR);
    if (r >= 0)
        r = run_loop(s, 0, &go_on);
    return r < 0 ? r : 0;
}

void service_close(struct service *s)
{
    sd_bus_flush_close_unref(s->bus);
    s->bus = NULL;
}

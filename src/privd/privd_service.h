/* The service on the system bus: connected, serving until idle (or
 * stopped), and leaving. */
#ifndef BW_PRIVD_SERVICE_H
#define BW_PRIVD_SERVICE_H

#include "privd_request.h"

#include <signal.h>

/* Connects `s` to the standard system bus, never the one
 * DBUS_SYSTEM_BUS_ADDRESS names (whoever starts us must not be able to
 * point us at a bus, and a polkit, of their own), and takes the name. 0, or
 * -errno with `*what` saying which step failed. */
int service_connect(struct service *s, const char **what);
/* Answers calls until a minute has passed without one, or `*stopping`.
 * -errno on a bus failure. */
int service_serve(struct service *s, const volatile sig_atomic_t *stopping);
/* Gives the name back, so the next call starts a new copy, and answers what
 * reached us before the bus saw the name go. 0 or -errno. */
int service_leave(struct service *s);
void service_close(struct service *s);

#endif

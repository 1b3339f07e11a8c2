#define _GNU_SOURCE
#include "privd_polkit.h"

#define POLKIT_NAME "org.freedesktop.PolicyKit1"
#define POLKIT_PATH "/org/freedesktop/PolicyKit1/Authority"
#define POLKIT_IFACE "org.freedesktop.PolicyKit1.Authority"
/* polkit translates the prompt templates below in this domain. */
#define GETTEXT_DOMAIN "bellwarden"
#define N_(text) text
/* An administrator may take a while to type a password. */
#define INTERACTIVE_TIMEOUT_USEC (300 * USEC_PER_SEC)
/* polkit answers at once unless something is wrong. */
#define QUICK_TIMEOUT_USEC (25 * USEC_PER_SEC)

/* The details polkit's agent shows, and rules may read, for a clock change
 * to `target` from `now` (a step) or by `value` (a slew). */
static int append_details(sd_bus_message *m, const struct request *req, int64_t target, int64_t now)
{
    if (req->kind != SET_TIME && req->kind != SLEW_TIME)
        return sd_bus_message_append(m, "a{ss}", 0);
    int64_t change = req->kind == SET_TIME ? target - now : req->value;
    int forward = change >= 0;
    char time_text[64], size_text[48];
    format_instant_short(req->kind == SET_TIME ? target : now + change, time_text, sizeof time_text);
    format_size(bw_magnitude(change), size_text, sizeof size_text);
    const char *message;
    if (req->kind == SLEW_TIME)
        message = forward
            ? N_("Authentication is required to move the system clock gradually $(size) forward.")
            : N_("Authentication is required to move the system clock gradually $(size) back.");
    else if (req->server[0] != '\0')
        message = forward
            ? N_("Authentication is required to set the system clock $(size) forward, to $(time), "
                 "as the time server $(server) reports.")
            : N_("Authentication is required to set the system clock $(size) back, to $(time), "
                 "as the time server $(server) reports.");
    else
        message = forward
            ? N_("Authentication is required to set the system clock $(size) forward, to $(time).")
            : N_("Authentication is required to set the system clock $(size) back, to $(time).");
    int with_server = req->server[0] != '\0';
    return sd_bus_message_append(m, "a{ss}", 5 + with_server, "polkit.message", message,
                                 "polkit.gettext_domain", GETTEXT_DOMAIN, "time", time_text, "size",
                                 size_text, "direction", forward ? "forward" : "back",
                                 with_server ? "server" : NULL, req->server);
}

/* The subject is the caller's unique bus name, so polkit looks the caller
 * up itself. */
int check_authorization(struct request *req, const char *action, int64_t target, int64_t now,
                        sd_bus_message_handler_t on_reply)
{
    sd_bus_message *m = NULL;
    int r = sd_bus_message_new_method_call(req->service->bus, &m, POLKIT_NAME, POLKIT_PATH, POLKIT_IFACE,
                                           "CheckAuthorization");
    if (r >= 0)
        r = sd_bus_message_append(m, "(sa{sv})s", "system-bus-name", 1, "name", "s",
                                  sd_bus_message_get_sender(req->call), action);
    if (r >= 0)
        r = append_details(m, req, target, now);
    if (r >= 0)
        r = sd_bus_message_append(m, "us", (uint32_t)(req->interactive ? 1 : 0) /* AllowUserInteraction */,
                                  "");
    if (r >= 0)
        r = sd_bus_call_async(req->service->bus, NULL, m, on_reply, req,
                              req->interactive ? INTERACTIVE_TIMEOUT_USEC : QUICK_TIMEOUT_USEC);
    sd_bus_message_unref(m);
    return r;
}

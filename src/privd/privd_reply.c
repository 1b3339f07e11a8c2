/*
 * Builds the D-Bus error replies; a refusal is also logged and counted before its answer goes out.
 */
#define _GNU_SOURCE
#include "privd_reply.h"

#include <stdio.h>
#include <string.h>

int reply_error(sd_bus_message *call, const char *name, const char *text)
{
    char full[128];
    snprintf(full, sizeof full, ERROR_PREFIX "%s", name);
    return sd_bus_reply_method_errorf(call, full, "%s", text);
}

int reply_errno(sd_bus_message *call, int error, const char *what)
{
    /* Takes a positive errno; a number glibc has no name for gives NULL and is sent as EIO. */
    const char *name = strerrorname_np(error);
    char full[64];
    snprintf(full, sizeof full, "System.Error.%s", name ? name : "EIO");
    return sd_bus_reply_method_errorf(call, full, "%s: %s", what, strerror(error));
}

struct caller_id caller_of(const struct request *req)
{
    /* The sender string belongs to req->call, so the result must not outlive that message. */
    struct caller_id who = {req->identified, req->uid, req->pid, req->left,
                            sd_bus_message_get_sender(req->call)};
    return who;
}

int refuse(struct request *req, const char *name, const char *text)
{
    char what[320];
    snprintf(what, sizeof what, "was refused (%s): %s", name, text);
    struct caller_id who = caller_of(req);
    limits_refused(&who, what, monotonic_usec());
    return reply_error(req->call, name, text);
}

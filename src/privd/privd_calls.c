/*
 * Carries each bus call through a chain of asynchronous steps, so that one caller waiting on a
 * password prompt does not hold up the others. The method handlers read the arguments and make the
 * cheap refusals, then arrive() puts a struct request on the service's outstanding list.
 * on_credentials fills in who is calling and asks polkit, and on_polkit_reply acts, refuses or
 * asks once more for consent. A listed request leaves through finish(), which frees it, so nothing
 * may touch it afterwards.
 */
#define _GNU_SOURCE
#include "privd_calls.h"

#include "privd_change.h"
#include "privd_limits.h"
#include "privd_polkit.h"
#include "privd_port.h"
#include "privd_reply.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#define DBUS_NAME "org.freedesktop.DBus"

/* Forgets an answered request; `r` is the answer's result. */
static void finish(struct request *req, int r)
{
    /* Held in a local because the counters are updated after req is freed. */
    struct service *s = req->service;
    if (r < 0)
        syslog(LOG_ERR, "could not answer a caller: %s", strerror(-r));
    /* A request without a predecessor is the head of the list, so the service's own pointer moves
       on instead. */
    if (req->prev)
        req->prev->next = req->next;
    else
        s->outstanding = req->next;
    if (req->next)
        req->next->prev = req->prev;
    /* Drops the reference that arrive() took on the call. */
    sd_bus_message_unref(req->call);
    free(req);
    s->pending--;
    s->answered_calls++;
}

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error);

/* Asks polkit for set-time-large, as `o` says. >= 0: the request waits for
 * the answer; else -errno. */
static int ask_consent(struct request *req, const struct change_outcome *o)
{
    /* Set before polkit is asked, since on_polkit_reply uses it to tell a denied consent from a
       denied first action. */
    req->consent_asked = 1;
    req->asked_for = o->reason;
    return check_authorization(req, ACTION_SET_TIME_LARGE, o->target, o->now, on_polkit_reply);
}

static int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    /* Runs once for the action of the request's kind and again if consent was needed. Each path
       either leaves the request waiting for another answer or falls through to the single finish()
       at the end. */
    struct request *req = userdata;
    req->service->last_activity = monotonic_usec();
    int authorized = 0, challenge = 0, r;
    const sd_bus_error *e = sd_bus_message_get_error(reply);
    /* Only the two booleans are read and the details after them are left alone; `challenge` plays
       no part in the decision. */
    if (e == NULL &&
        (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
         sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0)) {
        syslog(LOG_ERR, "polkit's answer has an unexpected form");
        r = refuse(req, "Unavailable", "polkit gave an answer that cannot be read");
    } else if (e != NULL) {
        char text[256];
        snprintf(text, sizeof text, "polkit could not be asked: %s", e->message ? e->message : e->name);
        r = refuse(req, "Unavailable", text);
    } else if (!authorized && req->consent_asked) {
        /* The first action was granted in an earlier round, so what is missing here is the consent
           alone. */
        r = refuse_without_consent(req);
    } else if (!authorized) {
        char text[128];
        snprintf(text, sizeof text, "The polkit action %s is not granted to this caller",
                 action_of(req->kind));
        r = refuse(req, "NotAuthorized", text);
    } else if (req->kind == OPEN_LISTENER || req->kind == OPEN_DATAGRAM) {
        r = do_open_port(req);
    } else {
        /* Decided after each grant, thus again once consent is given, because time has passed
           while polkit waited. If consent must be asked for, the return skips finish() and the
           request stays on the list. */
        const struct change_outcome o = decide_change(req);
        if (o.answered)
            r = o.result;
        else if (ask_consent(req, &o) >= 0)
            return 1; /* the request waits for polkit again */
        else
            r = refuse(req, "Unavailable", "polkit could not be asked");
    }
    finish(req, r);
    return 1;
}

static unsigned count_outstanding(const struct service *s, const char *sender, const uid_t *uid)
{
    /* Callers pass either a sender or a uid and NULL for the other. A request whose credentials
       have not come yet cannot match by uid. arrive() lists no request without a sender, so strcmp
       gets a real name. */
    unsigned n = 0;
    for (const struct request *r = s->outstanding; r != NULL; r = r->next) {
        if (sender != NULL && strcmp(sd_bus_message_get_sender(r->call), sender) == 0)
            n++;
        else if (uid != NULL && r->identified && r->uid == *uid)
            n++;
    }
    return n;
}

static int refuse_busy(struct request *req)
{
    char text[128];
    /* Also called with the unlisted probe of arrive(), so it may rely on nothing but the service
       and the call being set. */
    req->service->busy_calls++;
    snprintf(text, sizeof text, "At most %d calls of one caller at a time, and %d in all", CALLS_PER_CALLER,
             MAX_OUTSTANDING);
    return refuse(req, "Busy", text);
}

/* The bus daemon's answer about the caller's connection: its uid and pid. */
static int on_credentials(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    struct request *req = userdata;
    const sd_bus_error *e = sd_bus_message_get_error(reply);
    int r, have_uid = 0;
    if (e != NULL) {
        /* Only a vanished caller is NotAuthorized; any other error is the bus's failure and
           becomes Unavailable. */
        req->left = sd_bus_error_has_name(e, "org.freedesktop.DBus.Error.NameHasNoOwner");
        if (req->left)
            r = refuse(req, "NotAuthorized", "The caller left before it could be identified");
        else
            r = refuse(req, "Unavailable", "The bus daemon did not say who is calling");
        finish(req, r);
        return 1;
    }
    r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    /* Entering an entry gives a positive value, 0 at the end of the array and a negative one on
       error, so the loop ends by itself and r tells which it was. */
    while (r > 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char *key;
        uint32_t v;
        r = sd_bus_message_read(reply, "s", &key);
        if (r >= 0 && (strcmp(key, "UnixUserID") == 0 || strcmp(key, "ProcessID") == 0)) {
            r = sd_bus_message_read(reply, "v", "u", &v);
            /* Only two keys reach this point, so the first letter is enough to tell them apart. */
            if (r >= 0 && key[0] == 'U') {
                req->uid = (uid_t)v;
                have_uid = 1;
            } else if (r >= 0) {
                req->pid = (pid_t)v;
            }
        } else if (r >= 0) {
            /* The value of an unwanted key must still be consumed, or leaving the entry would
               fail. */
            r = sd_bus_message_skip(reply, "v");
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(reply);
        /* Turns every success into 1, so that the loop condition moves on to the next entry. */
        if (r >= 0)
            r = 1;
    }
    /* The uid is required but the pid is not: without one it stays 0 from calloc. */
    if (r < 0 || !have_uid) {
        finish(req, refuse(req, "NotAuthorized", "The caller's uid could not be read"));
        return 1;
    }
    /* Set before counting, so this request counts itself, hence > here and >= in arrive(), where
       the new call is not listed yet. Were the limit 4, a fourth call would pass both checks and a
       fifth neither. Counting by uid catches a user who spreads calls over several connections. */
    req->identified = 1;
    if (count_outstanding(req->service, NULL, &req->uid) > CALLS_PER_CALLER) {
        finish(req, refuse_busy(req));
        return 1;
    }
    int64_t now = realtime_usec();
    /* For a step, polkit is given the instant as it stands now, moved on by the wait for the
       credentials; the other kinds have no instant and pass 0. */
    r = check_authorization(req, action_of(req->kind),
                            req->kind == SET_TIME ? target_at(req, monotonic_usec()) : 0, now,
                            on_polkit_reply);
    /* No callback will come for a question that was not sent, so the request must be ended here. */
    if (r < 0)
        finish(req, refuse(req, "Unavailable", "polkit could not be asked"));
    return 1;
}

/* Takes a call in: refuses it at once when its caller has too many waiting,
 * else asks the bus daemon who the caller is. */
static int arrive(struct service *s, sd_bus_message *call, enum request_kind kind, int64_t value,
                  int interactive, const char *server, const int64_t *bound)
{
    const char *sender = sd_bus_message_get_sender(call);
    /* Lets the refusals below use refuse() before anything is allocated. It lives on the stack and
       is never listed, so it must not go to finish(). */
    struct request probe = {.service = s, .call = call};
    if (sender == NULL)
        return refuse(&probe, "NotAuthorized", "A call without a sender");
    if (s->pending >= MAX_OUTSTANDING || count_outstanding(s, sender, NULL) >= CALLS_PER_CALLER)
        return refuse_busy(&probe);
    /* The zeroed memory matters: prev, identified and consent_asked must start out empty. */
    struct request *req = calloc(1, sizeof *req);
    if (req == NULL)
        return reply_error(call, "Unavailable", "The clock service is out of memory");
    req->service = s;
    /* The message must outlive this handler, since it is answered only from a later callback. */
    req->call = sd_bus_message_ref(call);
    req->kind = kind;
    req->value = value;
    req->arrived = monotonic_usec();
    req->interactive = interactive;
    /* Any negative bound becomes -1, while `told` records whether the method has a bound at all.
       SetTime gives -1 and 0, SetTimeWithin with -1 gives -1 and 1, and with 500 it gives 500 and
       1. */
    req->bound = bound != NULL && *bound >= 0 ? *bound : -1;
    req->told = bound != NULL;
    if (server != NULL)
        sanitize_server(server, req->server);
    req->next = s->outstanding;
    if (s->outstanding)
        s->outstanding->prev = req;
    /* Listed and counted before the bus is asked, because finish() undoes both even when the
       question cannot be sent. */
    s->outstanding = req;
    s->pending++;
    int r = sd_bus_call_method_async(s->bus, NULL, DBUS_NAME, "/org/freedesktop/DBus", DBUS_NAME,
                                     "GetConnectionCredentials", on_credentials, req, "s", sender);
    if (r < 0)
        finish(req, refuse(req, "Unavailable", "The bus daemon cannot be asked who is calling"));
    /* The call counts as handled; its reply is sent by a later callback, or has just been sent by
       the refusal above. */
    return 1;
}

/* Calls that want no reply are dropped unread: nothing is kept, logged or
 * asked for them, so a flood of them costs the service nothing. */
static int wants_reply(struct service *s, sd_bus_message *call)
{
    if (sd_bus_message_get_expect_reply(call) > 0) {
        /* Only calls that want a reply count as activity, so ignored ones cannot keep an idle
           service running. */
        s->last_activity = monotonic_usec();
        return 1;
    }
    s->ignored_calls++;
    return 0;
}

/* ---- the methods ---------------------------------------------------------- */

static int refuse_instant(sd_bus_message *call, int64_t usec)
{
    /* Expects an instant already found implausible: one that is not before the floor must then lie
       at or past the ceiling. */
    char text[160], edge[48];
    if (bw_before_floor(usec))
        snprintf(text, sizeof text, "The instant lies before this program's release date " BW_RELEASE_DATE);
    else
        snprintf(text, sizeof text, "The instant lies at or after %s",
                 format_instant_short(BW_CLOCK_CEILING_SECONDS * USEC_PER_SEC, edge, sizeof edge));
    return reply_error(call, "Implausible", text);
}

/* `with`: 0 SetTime, 1 SetTimeFrom, 2 SetTimeWithin (with the bound). */
static int set_time(struct service *s, sd_bus_message *call, int with)
{
    int64_t usec, bound = -1;
    int interactive;
    const char *server = NULL;
    if (!wants_reply(s, call))
        return 1;
    /* The format must match the method's signature in the vtable, and b is read into an int, as
       sd-bus requires. A negative result is returned as it is, and sd-bus answers the caller with
       an error. */
    int r = with == 2 ? sd_bus_message_read(call, "xbsx", &usec, &interactive, &server, &bound)
        : with == 1   ? sd_bus_message_read(call, "xbs", &usec, &interactive, &server)
                      : sd_bus_message_read(call, "xb", &usec, &interactive);
    if (r < 0)
        return r;
    /* The cheap refusals come first: nobody is asked for a password in vain. */
    if (!bw_instant_plausible(usec))
        return refuse_instant(call, usec);
    /* A name of exactly SERVER_ARG_MAX bytes still passes; a longer one is refused, not shortened. */
    if (server != NULL && strlen(server) > SERVER_ARG_MAX)
        return reply_error(call, "Invalid", "That is no server name");
    /* The bound's address is passed only for SetTimeWithin, as a NULL there means the method has
       none. arrive() copies the value, so pointing at a local is fine. */
    return arrive(s, call, SET_TIME, usec, interactive, server, with == 2 ? &bound : NULL);
}

static int method_set_time(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return set_time(userdata, call, 0);
}

static int method_set_time_from(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return set_time(userdata, call, 1);
}

static int method_set_time_within(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return set_time(userdata, call, 2);
}

static int slew_time(struct service *s, sd_bus_message *call, int within)
{
    int64_t offset, bound = -1;
    if (!wants_reply(s, call))
        return 1;
    int r = within ? sd_bus_message_read(call, "xx", &offset, &bound)
                   : sd_bus_message_read(call, "x", &offset);
    if (r < 0)
        return r;
    /* Checked before the request is queued, so an oversized slew costs no question to the bus
       daemon or polkit. */
    if (!bw_slew_fits(offset)) {
        char text[96];
        snprintf(text, sizeof text, "A slew is less than %.1f s either way; a larger correction is a step",
                 (double)BW_SLEW_LIMIT_USEC / (double)BW_USEC_PER_SEC);
        return reply_error(call, "Invalid", text);
    }
    /* The slew methods have no interactive argument, so every slew goes on as not interactive. */
    return arrive(s, call, SLEW_TIME, offset, 0, NULL, within ? &bound : NULL);
}

static int method_slew_time(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return slew_time(userdata, call, 0);
}

static int method_slew_time_within(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return slew_time(userdata, call, 1);
}

static int method_open_listener(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    /* Returning 1 for an unwanted call marks it as handled without a reply. An opening carries no
       value, server or bound. */
    return wants_reply(userdata, call) ? arrive(userdata, call, OPEN_LISTENER, 0, 0, NULL, NULL) : 1;
}

static int method_open_datagram(sd_bus_message *call, void *userdata, sd_bus_error *ret_error)
{
    (void)ret_error;
    return wants_reply(userdata, call) ? arrive(userdata, call, OPEN_DATAGRAM, 0, 0, NULL, NULL) : 1;
}

/* sd-bus checks a call's arguments against these signatures before it runs a handler, so changing
   one means changing the matching read in set_time or slew_time as well. */
const sd_bus_vtable privileged_vtable[] = {
    SD_BUS_VTABLE_START(0),
    /* Open to every caller on the bus: polkit decides, per call. */
    SD_BUS_METHOD_WITH_NAMES("SetTime", "xb", SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive), "", ,
                             method_set_time, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SetTimeFrom", "xbs",
                             SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive) SD_BUS_PARAM(server), "", ,
                             method_set_time_from, SD_BUS_VTABLE_UNPRIVILEGED),
    /* The same, with how far the clock may be off once changed (usec; -1:
     * not measured), which the kernel is told; the answer says what it was
     * told, empty when nothing. */
    SD_BUS_METHOD_WITH_NAMES("SetTimeWithin", "xbsx",
                             SD_BUS_PARAM(usec_utc) SD_BUS_PARAM(interactive) SD_BUS_PARAM(server)
                                 SD_BUS_PARAM(bound_usec),
                             "s", SD_BUS_PARAM(kernel_told), method_set_time_within,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SlewTimeWithin", "xx", SD_BUS_PARAM(offset_usec) SD_BUS_PARAM(bound_usec),
                             "s", SD_BUS_PARAM(kernel_told), method_slew_time_within,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("SlewTime", "x", SD_BUS_PARAM(offset_usec), "", , method_slew_time,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenDaytimeListener", "", , "h", SD_BUS_PARAM(listener), method_open_listener,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES("OpenDaytimeDatagram", "", , "h", SD_BUS_PARAM(socket), method_open_datagram,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

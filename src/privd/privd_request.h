/* One method call between its arrival and its answer, and what every part
 * of the service does with one: answer it, refuse it (logged within the
 * per-caller limit), or hand it on to polkit. Also the names the service is
 * known by, and the clocks it reads. */
#ifndef BW_PRIVD_REQUEST_H
#define BW_PRIVD_REQUEST_H

#include "privd_limits.h"
#include "privd_text.h"
#include "rules/clock_rules.h"

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>
#include <systemd/sd-bus.h>

#define BUS_NAME "org.bellwarden.Privileged1"
#define OBJECT_PATH "/org/bellwarden/Privileged1"
#define ERROR_PREFIX BUS_NAME ".Error."
#define ACTION_SET_TIME "org.bellwarden.set-time"
#define ACTION_SET_TIME_LARGE "org.bellwarden.set-time-large"
#define ACTION_SERVE_DAYTIME "org.bellwarden.serve-daytime"
#define USEC_PER_SEC INT64_C(1000000)
#define CALLS_PER_CALLER 4
#define MAX_OUTSTANDING 256

enum request_kind { SET_TIME, SLEW_TIME, OPEN_LISTENER, OPEN_DATAGRAM };

struct request {
    struct request *next, *prev;
    sd_bus_message *call;
    enum request_kind kind;
    int64_t value;    /* SET_TIME: the instant, usec UTC; SLEW_TIME: the offset, usec */
    uint64_t arrived; /* CLOCK_MONOTONIC when the call came, usec */
    int interactive;
    int64_t bound;  /* how far the clock may be off once changed, usec; -1: not measured */
    int told;       /* a ...Within call: the answer says what the kernel was told */
    int identified; /* uid and pid read from the bus daemon */
    int left;       /* gone before they could be */
    uid_t uid;
    pid_t pid;
    int consent_asked;                /* set-time-large was asked for... */
    enum bw_reason asked_for;         /* ...because of this rule */
    char server[SERVER_TEXT_MAX + 1]; /* sanitised; empty when none was named */
};

/* The system bus connection, and what the main loop reads of the requests. */
extern sd_bus *bus;
extern unsigned pending;
extern uint64_t last_activity; /* CLOCK_MONOTONIC, usec */
extern unsigned long answered_calls, ignored_calls, busy_calls;

uint64_t monotonic_usec(void);
int64_t realtime_usec(void);

int reply_error(sd_bus_message *call, const char *name, const char *text);
/* A system error as "System.Error.EADDRINUSE" and its text. */
int reply_errno(sd_bus_message *call, int error, const char *what);

/* Who `req` came from, for the log. */
struct caller_id caller_of(const struct request *req);
/* Answers with one of our errors and logs the refusal (rate-limited per
 * caller). */
int refuse(struct request *req, const char *name, const char *text);
/* Forgets an answered request; `r` is the answer's result. */
void finish(struct request *req, int r);
const char *action_of(enum request_kind kind);

/* The service's methods: each call is taken in (refused at once when its
 * caller has too many waiting), its caller identified by the bus daemon,
 * then polkit asked. */
extern const sd_bus_vtable privileged_vtable[];
/* polkit's answer about `userdata`, a request. */
int on_polkit_reply(sd_bus_message *reply, void *userdata, sd_bus_error *ret_error);

#endif

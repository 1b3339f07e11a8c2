/* One method call between its arrival and its answer, and the service it
 * came to: the one context every part of the service is handed (no part
 * keeps state of its own that another reads). Also the names the service is
 * known by, and the clocks it reads. Data only: the parts that work on
 * these are privd_reply (answers), privd_polkit (asking polkit),
 * privd_change and privd_port (what an allowed call does) and privd_calls
 * (a call's way from arrival to answer). */
#ifndef BW_PRIVD_REQUEST_H
#define BW_PRIVD_REQUEST_H

#include "privd_limits.h"
#include "privd_text.h"
#include "rules/clock_rules.h"

#include <stdint.h>
#include <sys/types.h>
#include <systemd/sd-bus.h>
#include <time.h>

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

/* The service: its bus connection and the calls not yet answered. */
struct service {
    sd_bus *bus;
    struct request *outstanding; /* every request not yet answered */
    unsigned pending;            /* how many */
    uint64_t last_activity;      /* CLOCK_MONOTONIC, usec */
    unsigned long answered_calls, ignored_calls, busy_calls;
};

struct request {
    struct request *next, *prev;
    struct service *service;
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

static inline uint64_t monotonic_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * USEC_PER_SEC + (uint64_t)ts.tv_nsec / 1000;
}

static inline int64_t realtime_usec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * USEC_PER_SEC + ts.tv_nsec / 1000;
}

static inline const char *action_of(enum request_kind kind)
{
    return kind == SET_TIME || kind == SLEW_TIME ? ACTION_SET_TIME : ACTION_SERVE_DAYTIME;
}

#endif

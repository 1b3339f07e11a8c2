/* The rules every change of the clock is held to, by the program when it
 * sets the clock itself and by the clock service for everybody else. Written
 * once, in C, so both read the same numbers and the same decision: no I/O,
 * no state; the caller passes the clock's reading and what the last 24 hours
 * held. Durations and instants are microseconds; a change is signed, forward
 * (to a later time) positive. */
#ifndef BW_CLOCK_RULES_H
#define BW_CLOCK_RULES_H

#include "ReleaseFloor.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BW_USEC_PER_SEC INT64_C(1000000)

/* No clock is set to an instant before the release date (ReleaseFloor.h)
 * nor from 2100-01-01 00:00 UTC on: no daytime server speaks of such a year,
 * and the bound keeps the arithmetic on instants in range. */
#define BW_CLOCK_CEILING_SECONDS 4102444800LL
#define BW_CLOCK_CEILING_YEAR 2100 /* the year the ceiling begins, for messages */
/* A step larger than this needs consent (an administrator's, or the user's
 * own request), unless the clock reads before the release date. */
#define BW_LARGE_STEP_SECONDS 1000LL
/* A clock that reads before the release date has lost its battery: it is
 * wrong by far more than any limit, so a step is made without consent - but
 * only to an instant at most three years (1096 days, any three calendar
 * years) past the release date. A release stays in use about that long;
 * further than that, one server's word (or a forged one) could leave the
 * machine in a year no later correction reaches without consent, so the
 * user is asked. */
#define BW_DEAD_BATTERY_REACH_SECONDS (1096LL * 86400)

/* Changes made without consent, over any 24 hours (the window). Where the
 * clock stood 24 hours earlier is the reference; a change is split into the
 * part that brings the clock back towards the reference (at most as far as
 * the reference: a return) and the part that moves it away or past it.
 *   - the clock stands at most BW_DISPLACEMENT_LIMIT from the reference;
 *   - the parts that move it away add up to at most BW_MOVEMENT_LIMIT, and
 *     the returns to at most as much again: unattended changes move the
 *     clock at most twice BW_MOVEMENT_LIMIT in 24 hours, whatever their
 *     order and whoever makes them (small corrections aside, below);
 *   - a small correction, a change of at most BW_SMALL_CORRECTION_USEC that
 *     leaves the clock at most that far from the reference, is made
 *     whatever the window holds and counts against neither limit (only
 *     where the clock stands): nobody can spend the day's allowance to
 *     keep others from correcting a clock that reads right. */
#define BW_ALLOWANCE_WINDOW_USEC (INT64_C(24) * 3600 * BW_USEC_PER_SEC)
#define BW_DISPLACEMENT_LIMIT_USEC (INT64_C(1000) * BW_USEC_PER_SEC)
#define BW_MOVEMENT_LIMIT_USEC (INT64_C(3000) * BW_USEC_PER_SEC)
#define BW_SMALL_CORRECTION_USEC BW_USEC_PER_SEC

/* Changes (steps and slews, with consent or without) in any minute, per
 * user, and for the machine (the service, which serves every user; more
 * than one user's worth, so one user's changes never hold another back). */
#define BW_RATE_WINDOW_USEC (INT64_C(60) * BW_USEC_PER_SEC)
#define BW_CHANGES_PER_MINUTE_PER_USER 6
#define BW_CHANGES_PER_MINUTE_MACHINE 20

/* A slew is smaller than this either way; a correction from this size on is
 * a step. The kernel slews at 500 ppm, so a slew is done within 1000 s, long
 * before the next walk measures the clock again, and the clock is never off
 * by more than this for long on the way. */
#define BW_SLEW_LIMIT_USEC (BW_USEC_PER_SEC / 2)

/* What the changes made without consent in the last 24 hours add up to. */
struct bw_window {
    int64_t net_usec;       /* how far they moved the clock, signed */
    uint64_t moved_usec;    /* how far they moved it away from (or past) the reference */
    uint64_t returned_usec; /* how far they moved it back towards it */
};

/* One change to decide. A step sets the clock to now_usec + change_usec; a
 * slew moves it by change_usec gradually. */
struct bw_change {
    int64_t now_usec; /* the clock's reading, UTC */
    int64_t change_usec;
    int slew;
    int interactive; /* the user asked for it, so consent may be asked for */
    int consented;   /* consent is given: an administrator's, or a root user's own request */
};

enum bw_action {
    BW_MAKE,   /* make the change */
    BW_ASK,    /* only with consent: ask for it */
    BW_REFUSE, /* not made */
};

enum bw_reason {
    BW_WITHIN_ALLOWANCE, /* made and counted */
    BW_RETURN,           /* made and counted: (in part) back towards the reference */
    BW_DEAD_BATTERY,     /* made, not counted: the clock read before the release date */
    BW_CONSENT,          /* made, not counted */
    BW_IMPLAUSIBLE,      /* the instant lies before the release date or from the ceiling on */
    BW_LARGE_STEP,       /* a step larger than BW_LARGE_STEP_SECONDS */
    BW_BEYOND_REACH,     /* a dead battery's step past BW_DEAD_BATTERY_REACH_SECONDS */
    BW_DISPLACEMENT,     /* would stand more than BW_DISPLACEMENT_LIMIT from 24 h earlier */
    BW_MOVEMENT,         /* would move the clock more than BW_MOVEMENT_LIMIT in 24 h */
    BW_SMALL_CORRECTION, /* made: within BW_SMALL_CORRECTION_USEC of the reference */
    BW_RETURNS_SPENT,    /* would return the clock more than BW_MOVEMENT_LIMIT in 24 h */
};

struct bw_verdict {
    enum bw_action action;
    enum bw_reason reason;
    int counted; /* BW_MAKE: the change goes into the window */
    /* What a counted change adds to the window's movement and returns. */
    uint64_t moved_usec;
    uint64_t returned_usec;
};

/* The whole rule. Without consent: implausible first, then a dead battery's
 * step within reach is made uncounted, a large step or one past the reach
 * needs consent, a small correction is made, and anything else fits the
 * window (displacement, movement, returns) or needs consent. What needs
 * consent is asked for on an interactive change and refused on any other:
 * an unattended change never exceeds the allowance. With consent everything
 * plausible is made, uncounted. */
struct bw_verdict bw_judge(const struct bw_change *change, const struct bw_window *window);

/* A correction of `usec` either way is made as a slew (below
 * BW_SLEW_LIMIT_USEC). */
int bw_slew_fits(int64_t usec);

/* A step of `usec` either way is larger than BW_LARGE_STEP_SECONDS. */
int bw_large_step(int64_t usec);
/* floor <= usec < ceiling. */
int bw_instant_plausible(int64_t usec);
/* `usec` lies before the release date. */
int bw_before_floor(int64_t usec);
/* The clock reads before the release date. */
int bw_dead_battery(int64_t now_usec);
/* The clock reads before the release date and `target_usec` lies from the
 * release date to the end of the exempt reach: a step there needs no
 * consent and no allowance. */
int bw_dead_battery_exempt(int64_t now_usec, int64_t target_usec);

/* Adds a change made without consent to a window (saturating): its signed
 * size, and what its verdict counted as movement and as return (sums of
 * them for changes merged into one entry). */
void bw_window_add(struct bw_window *window, int64_t change_usec, uint64_t moved_usec,
                   uint64_t returned_usec);
/* What a window that cannot be read counts as: no movement and no returns
 * left, and nothing to return from. */
struct bw_window bw_window_spent(void);

/* Whether a change at monotonic `stamp_usec` is within the rate window at
 * `now_usec` (0 stands for no change). */
int bw_within_rate_window(uint64_t stamp_usec, uint64_t now_usec);

/* A slew replaces what is left of one still running (`left_usec`): the clock
 * moves by the difference, which is what the allowance judges and counts. */
int64_t bw_slew_added(int64_t slew_usec, int64_t left_usec);

/* |v| without overflow. */
uint64_t bw_magnitude(int64_t v);

#ifdef __cplusplus
}
#endif

#endif

/*
 * Decides whether a clock change may be made and what it costs. bw_judge works on its arguments
 * alone and returns at the first test that settles the matter. A counted verdict carries the
 * amounts that bw_window_add takes, so a caller that adds them makes the next judgement see this
 * change. Window sums saturate, so a huge value reads as over the limit and does not wrap round to
 * a small one.
 */
#include "clock_rules.h"

#define FLOOR_USEC (BW_RELEASE_FLOOR_SECONDS * BW_USEC_PER_SEC)
#define CEILING_USEC (BW_CLOCK_CEILING_SECONDS * BW_USEC_PER_SEC)
#define REACH_USEC (FLOOR_USEC + BW_DEAD_BATTERY_REACH_SECONDS * BW_USEC_PER_SEC)
#define LARGE_STEP_USEC (BW_LARGE_STEP_SECONDS * BW_USEC_PER_SEC)
/* Sums stay far inside int64 with room to compare. */
#define SATURATED (INT64_C(1) << 61)

/* Negates in unsigned arithmetic, so INT64_MIN gives 2^63 where a signed negation would overflow. */
uint64_t bw_magnitude(int64_t v)
{
    return v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
}

int bw_instant_plausible(int64_t usec)
{
    return usec >= FLOOR_USEC && usec < CEILING_USEC;
}

int bw_before_floor(int64_t usec)
{
    return usec < FLOOR_USEC;
}

int bw_dead_battery(int64_t now_usec)
{
    return bw_before_floor(now_usec);
}

int bw_dead_battery_exempt(int64_t now_usec, int64_t target_usec)
{
    return bw_dead_battery(now_usec) && target_usec >= FLOOR_USEC && target_usec <= REACH_USEC;
}

/* Two clamped values add up to at most 2^62 either way, so the sum cannot overflow before it is
   clamped again. */
static int64_t clamp(int64_t v)
{
    return v > SATURATED ? SATURATED : v < -SATURATED ? -SATURATED : v;
}

static uint64_t clamp_up(uint64_t v)
{
    return v > (uint64_t)SATURATED ? (uint64_t)SATURATED : v;
}

static uint64_t add_up(uint64_t sum, uint64_t v)
{
    return clamp_up(clamp_up(sum) + clamp_up(v));
}

/* Opposite changes cancel in the net but not in the totals: +400 s, then -400 s judged as a
   return, leaves net 0, moved 400 s and returned 400 s. */
void bw_window_add(struct bw_window *w, int64_t change_usec, uint64_t moved_usec, uint64_t returned_usec)
{
    w->net_usec = clamp(clamp(w->net_usec) + clamp(change_usec));
    w->moved_usec = add_up(w->moved_usec, moved_usec);
    w->returned_usec = add_up(w->returned_usec, returned_usec);
}

/* With both totals at the limit, fits admits only 0 more, yet a small correction still passes
   because it is judged on the net alone. */
struct bw_window bw_window_spent(void)
{
    struct bw_window w = {0, (uint64_t)BW_MOVEMENT_LIMIT_USEC, (uint64_t)BW_MOVEMENT_LIMIT_USEC};
    return w;
}

/* With +300 ms still to run, a new slew of +100 ms counts as -200 ms. */
int64_t bw_slew_added(int64_t slew_usec, int64_t left_usec)
{
    return clamp(clamp(slew_usec) - clamp(left_usec));
}

int bw_within_rate_window(uint64_t stamp_usec, uint64_t now_usec)
{
    return stamp_usec != 0 && now_usec - stamp_usec < (uint64_t)BW_RATE_WINDOW_USEC;
}

int bw_large_step(int64_t usec)
{
    return bw_magnitude(usec) > (uint64_t)LARGE_STEP_USEC;
}

int bw_slew_fits(int64_t usec)
{
    return bw_magnitude(usec) < (uint64_t)BW_SLEW_LIMIT_USEC;
}

static struct bw_verdict verdict(enum bw_action action, enum bw_reason reason)
{
    struct bw_verdict v = {action, reason, 0, 0, 0};
    return v;
}

static struct bw_verdict counted(enum bw_reason reason, uint64_t moved, uint64_t returned)
{
    struct bw_verdict v = {BW_MAKE, reason, 1, moved, returned};
    return v;
}

/* Consent decides what the rules alone do not allow. */
static struct bw_verdict needs_consent(const struct bw_change *c, enum bw_reason reason)
{
    return verdict(c->interactive ? BW_ASK : BW_REFUSE, reason);
}

/* Whether `more` fits on `used` within the movement limit. */
static int fits(uint64_t used, uint64_t more)
{
    return used <= (uint64_t)BW_MOVEMENT_LIMIT_USEC && more <= (uint64_t)BW_MOVEMENT_LIMIT_USEC - used;
}

struct bw_verdict bw_judge(const struct bw_change *c, const struct bw_window *w)
{
    uint64_t size = bw_magnitude(c->change_usec);
    if (!c->slew) {
        /* now + change, where it can be told apart from the plausible range */
        int64_t target;
        /* Comes before the consent test, so consent cannot carry a step outside the plausible
           range. */
        if (__builtin_add_overflow(c->now_usec, c->change_usec, &target) || !bw_instant_plausible(target))
            return verdict(BW_REFUSE, BW_IMPLAUSIBLE);
        if (c->consented)
            return verdict(BW_MAKE, BW_CONSENT);
        /* Comes before the large step test, which would otherwise demand consent for a jump of
           years. */
        if (bw_dead_battery(c->now_usec))
            return bw_dead_battery_exempt(c->now_usec, target) ? verdict(BW_MAKE, BW_DEAD_BATTERY)
                                                               : needs_consent(c, BW_BEYOND_REACH);
        if (bw_large_step(c->change_usec))
            return needs_consent(c, BW_LARGE_STEP);
    } else if (c->consented) {
        return verdict(BW_MAKE, BW_CONSENT);
    }
    /* Past the movement limit on its own: no window holds it (and the sums
     * below stay in range). */
    if (size > (uint64_t)BW_MOVEMENT_LIMIT_USEC)
        return needs_consent(c, BW_MOVEMENT);
    int64_t net = clamp(w->net_usec);
    uint64_t after = bw_magnitude(net + c->change_usec);
    /* Both must be small: from net +0.8 s, a change of -1.5 s ends 0.7 s away but is itself too
       large. */
    if (size <= (uint64_t)BW_SMALL_CORRECTION_USEC && after <= (uint64_t)BW_SMALL_CORRECTION_USEC)
        return counted(BW_SMALL_CORRECTION, 0, 0);
    /* The part back towards the reference, at most as far as it; the rest
     * moves the clock away (past it, or further from it). */
    uint64_t back = (net > 0) != (c->change_usec > 0) && net != 0 ? bw_magnitude(net) : 0;
    /* Net +200 s and change -500 s give back 200 s and away 300 s, each charged to its own total. */
    if (back > size)
        back = size;
    uint64_t away = size - back;
    /* A pure return skips this test, so a clock 1500 s out may come back 400 s though 1100 s is
       still past the limit. */
    if (away > 0 && after > (uint64_t)BW_DISPLACEMENT_LIMIT_USEC)
        return needs_consent(c, BW_DISPLACEMENT);
    if (!fits(w->moved_usec, away))
        return needs_consent(c, BW_MOVEMENT);
    if (!fits(w->returned_usec, back))
        return needs_consent(c, BW_RETURNS_SPENT);
    return counted(back > 0 ? BW_RETURN : BW_WITHIN_ALLOWANCE, away, back);
}

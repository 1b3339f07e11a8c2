/* Random call sequences against the rule book as the service applies it:
 * the rate limits and log slots (privd_limits), the window kept in the
 * allowance file (privd_budget, written and read back at every restart) and
 * the verdicts (rules). Several users step and slew (a slew replacing the
 * one still running), bring the clock back, cross over, hang up by the
 * hundred, wait, restart the service and let a day pass. After every call a
 * model of its own, kept from the changes made alone, checks:
 *   - a change made leaves the clock at most the displacement limit from
 *     where it stood 24 h earlier;
 *   - over any 24 h the changes made, small corrections aside, move the
 *     clock at most twice the movement limit;
 *   - a small correction by someone else is still made;
 *   - no user makes more than its changes a minute, nor the machine, and a
 *     user whose minute is used up stays refused whatever others do.
 * Environment: BW_PROPERTY_SEED (first sequence's seed), BW_PROPERTY_SEQUENCES
 * (how many). A failure prints the seed of its sequence, which replays it
 * alone. Exits 1 on a failure. */
#define _GNU_SOURCE
#include "privd_budget.h"
#include "privd_limits.h"

#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#define SEC INT64_C(1000000)
#define MINUTE (60 * SEC)
#define HOUR (3600 * SEC)
#define DAY (24 * HOUR)
#define USERS 4
#define MOST_CALLS 120
#define MOST_MADE (MOST_CALLS * 2)
/* The kernel slews at 500 ppm. */
#define SLEW_PPM 500

static uint64_t rng;

static uint64_t next(void)
{
    /* splitmix64 */
    uint64_t z = (rng += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    return z ^ (z >> 31);
}

static int64_t between(int64_t lo, int64_t hi) /* inclusive */
{
    return lo + (int64_t)(next() % (uint64_t)(hi - lo + 1));
}

static int chance(int percent)
{
    return (int)(next() % 100) < percent;
}

/* What the model keeps: the unattended changes made, and every change made
 * by each user (for the rate). */
struct made {
    int64_t at;
    int64_t change;
};

static struct sequence {
    uint64_t seed;
    struct made window[MOST_MADE]; /* unattended, in the order made */
    int windows;
    int64_t changes[USERS + 1][MOST_MADE]; /* per user, and the machine's last */
    int counts[USERS + 1];
    int64_t t; /* monotonic, and the boot clock */
    int64_t start;
    int64_t slew_left;
    int failed;
} s;

static struct budget b; /* large */
static int dirfd_state;
static unsigned long long calls, made_changes, refused, small_made, probes;
static int failures;

static void fail(const char *what, int64_t detail)
{
    if (!s.failed && failures < 10)
        printf("FAIL %s (%" PRId64 ") in the sequence of seed %" PRIu64
               "; replay: BW_PROPERTY_SEED=%" PRIu64 " BW_PROPERTY_SEQUENCES=1\n",
               what, detail, s.seed, s.seed);
    s.failed = 1;
}

/* The clock being changed reads a few days past the release date. */
static int64_t wall(void)
{
    return BW_RELEASE_FLOOR_SECONDS * SEC + 3 * DAY + (s.t - s.start);
}

static struct budget_clock clock_at(void)
{
    struct budget_clock c;
    memset(c.boot_id, 'c', 32);
    c.boot_id[32] = '\0';
    c.boottime_usec = (uint64_t)s.t;
    c.realtime_usec = wall();
    return c;
}

/* Where the clock stands from where it stood 24 h earlier, as the model
 * sees it. */
static int64_t model_net(void)
{
    int64_t net = 0;
    for (int i = 0; i < s.windows; i++)
        if (s.t - s.window[i].at < DAY)
            net += s.window[i].change;
    return net;
}

static int is_small(int64_t change, int64_t net_before)
{
    return llabs(change) <= BW_SMALL_CORRECTION_USEC &&
        llabs(net_before + change) <= BW_SMALL_CORRECTION_USEC;
}

/* Over every 24 h ending at a change made (the only instants where the sum
 * can grow), the changes made but the small corrections move the clock at
 * most twice the movement limit. */
static void check_movement(void)
{
    uint64_t moved = 0;
    for (int i = 0; i < s.windows; i++) {
        if (s.t - s.window[i].at >= DAY)
            continue;
        int64_t before = 0;
        for (int j = 0; j < i; j++)
            if (s.window[i].at - s.window[j].at < DAY)
                before += s.window[j].change;
        if (!is_small(s.window[i].change, before))
            moved += bw_magnitude(s.window[i].change);
    }
    if (moved > 2 * (uint64_t)BW_MOVEMENT_LIMIT_USEC)
        fail("unattended changes moved the clock past twice the movement limit in 24 h", (int64_t)moved);
}

static int recent(int who)
{
    int n = 0;
    for (int i = 0; i < s.counts[who]; i++)
        n += s.t - s.changes[who][i] < BW_RATE_WINDOW_USEC;
    return n;
}

static void note(int who)
{
    if (s.counts[who] < MOST_MADE)
        s.changes[who][s.counts[who]++] = s.t;
}

static struct bw_window window_now(void)
{
    struct budget_clock now = clock_at();
    return budget_window(&b, &now);
}

/* Someone else's correction that leaves the clock within the small
 * correction's reach of the reference: always made. */
static void probe_small(void)
{
    int64_t net = model_net();
    int64_t lo = -net - BW_SMALL_CORRECTION_USEC, hi = -net + BW_SMALL_CORRECTION_USEC;
    if (lo < -BW_SMALL_CORRECTION_USEC)
        lo = -BW_SMALL_CORRECTION_USEC;
    if (hi > BW_SMALL_CORRECTION_USEC)
        hi = BW_SMALL_CORRECTION_USEC;
    if (lo > hi)
        return; /* the clock stands too far for any */
    probes++;
    struct bw_window w = window_now();
    if (w.net_usec != net)
        fail("the allowance file's window is not where the changes left the clock", w.net_usec - net);
    struct bw_change c = {wall(), between(lo, hi), (int)(next() & 1), 0, 0};
    if (c.slew && !bw_slew_fits(c.change_usec))
        c.slew = 0;
    struct bw_verdict v = bw_judge(&c, &w);
    if (v.action != BW_MAKE)
        fail("a small correction was refused", c.change_usec);
}

static void restart(void)
{
    /* The service exits a minute after its last call and is started again
     * by the next: the file is all that is left. */
    s.t += between(61, 600) * SEC;
    if (budget_save(dirfd_state, &b) != 0) {
        fail("the allowance file cannot be written", 0);
        return;
    }
    struct budget_clock now = clock_at();
    char why[128];
    if (budget_load(dirfd_state, &now, &b, why, sizeof why) != BUDGET_OK)
        fail("the allowance file does not read back", 0);
}

static void hang_ups(int who)
{
    int n = (int)between(1, 150);
    for (int i = 0; i < n; i++) {
        char name[24];
        snprintf(name, sizeof name, ":9.%d", i);
        struct caller_id gone = {0, 0, 0, 1, name};
        limits_refused(&gone, "was refused (NotAuthorized): left", (uint64_t)s.t);
    }
    /* ... and users polkit refuses. */
    for (int i = 0; i < 80; i++) {
        struct caller_id other = {1, (uid_t)(5000 + i), 1, 0, ":9.0"};
        limits_refused(&other, "was refused (NotAuthorized)", (uint64_t)s.t);
    }
    if (recent(who) >= BW_CHANGES_PER_MINUTE_PER_USER &&
        limits_rate((uid_t)(1000 + who), (uint64_t)s.t) == RATE_OK)
        fail("other callers' traffic gave a user back its used-up minute", recent(who));
}

/* The change a user asks for. */
static int64_t pick_change(int64_t net, int *slew)
{
    *slew = 0;
    switch (next() % 9) {
    case 0: /* a slew, replacing what is left of the last */
        *slew = 1;
        return between(-BW_SLEW_LIMIT_USEC + 1, BW_SLEW_LIMIT_USEC - 1);
    case 1:
        return between(-SEC, SEC);
    case 2:
        return between(-100 * SEC, 100 * SEC);
    case 3:
        return between(-BW_LARGE_STEP_SECONDS * SEC, BW_LARGE_STEP_SECONDS * SEC);
    case 4: /* past the large step */
        return between(-4000 * SEC, 4000 * SEC);
    case 5: /* back to where the clock stood, near enough */
        return -net + between(-SEC, SEC);
    case 6: /* crossing over: a little nearer, on the other side */
        return -2 * net + (net > 0 ? 1 : -1) * between(0, 10 * SEC);
    case 7: /* +990/-990 */
        return (next() & 1 ? 990 : -990) * SEC;
    default:
        return between(-3 * SEC, 3 * SEC);
    }
}

static void change(int who)
{
    calls++;
    int slew;
    int64_t net = model_net();
    int64_t asked = pick_change(net, &slew);
    int consented = chance(3);
    int64_t by = slew ? bw_slew_added(asked, s.slew_left) : asked;
    uid_t uid = (uid_t)(1000 + who);
    enum rate rate = limits_rate(uid, (uint64_t)s.t);
    if (rate != RATE_OK) {
        if (recent(who) < BW_CHANGES_PER_MINUTE_PER_USER && recent(USERS) < BW_CHANGES_PER_MINUTE_MACHINE)
            fail("refused for the rate with the minute not used up", recent(who));
        refused++;
        return;
    }
    struct bw_window w = window_now();
    struct bw_change c = {wall(), by, slew, consented, consented};
    struct bw_verdict v = bw_judge(&c, &w);
    if (v.action != BW_MAKE) {
        refused++;
        return;
    }
    if (v.counted) {
        struct budget_clock now = clock_at();
        budget_add(&b, &now, by, &v);
        if (s.windows < MOST_MADE)
            s.window[s.windows++] = (struct made){s.t, by};
        small_made += v.reason == BW_SMALL_CORRECTION;
        /* Only a return that stops short of the reference may leave the
         * clock past the limit (where 24 h of ageing put it). */
        int short_return = (net > 0 && by < 0 && net + by >= 0) || (net < 0 && by > 0 && net + by <= 0);
        if (bw_magnitude(net + by) > (uint64_t)BW_DISPLACEMENT_LIMIT_USEC && !short_return)
            fail("a change left the clock past the displacement limit", net + by);
    }
    if (slew)
        s.slew_left = asked;
    limits_note_change(uid, (uint64_t)s.t);
    note(who);
    note(USERS);
    made_changes++;
    if (recent(who) > BW_CHANGES_PER_MINUTE_PER_USER)
        fail("a user made more changes in a minute than its rate", recent(who));
    if (recent(USERS) > BW_CHANGES_PER_MINUTE_MACHINE)
        fail("the machine made more changes in a minute than its rate", recent(USERS));
    check_movement();
}

static void pass_time(void)
{
    int64_t dt;
    switch (next() % 10) {
    case 0:
        dt = between(1, 6) * HOUR;
        break;
    case 1:
        dt = between(DAY - MINUTE, DAY + MINUTE);
        break;
    case 2:
        dt = between(MINUTE, 10 * MINUTE);
        break;
    default:
        dt = between(0, 15 * SEC);
    }
    s.t += dt;
    /* What a slew running all that time has left. */
    int64_t gone = dt / (1000000 / SLEW_PPM);
    s.slew_left = llabs(s.slew_left) <= gone ? 0
        : s.slew_left > 0                    ? s.slew_left - gone
                                             : s.slew_left + gone;
}

static void run_sequence(uint64_t seed, int64_t start)
{
    memset(&s, 0, sizeof s);
    s.seed = seed;
    rng = seed;
    s.t = start;
    s.start = start;
    b.count = 0;
    int users = (int)between(2, USERS);
    int n = (int)between(20, MOST_CALLS);
    for (int i = 0; i < n && !s.failed; i++) {
        pass_time();
        int who = (int)between(0, users - 1);
        int what = (int)(next() % 20);
        if (what == 0)
            restart();
        else if (what == 1)
            hang_ups(who);
        else
            change(who);
        probe_small();
    }
}

int main(void)
{
    const char *seed_text = getenv("BW_PROPERTY_SEED"), *count_text = getenv("BW_PROPERTY_SEQUENCES");
    uint64_t seed = seed_text != NULL ? strtoull(seed_text, NULL, 10) : UINT64_C(20260101);
    long count = count_text != NULL ? strtol(count_text, NULL, 10) : 10000;
    /* In memory where there is a tmpfs: a restart writes the file through
     * to the disk. */
    char folder[] = "/dev/shm/bw-property.XXXXXX";
    if (mkdtemp(folder) == NULL) {
        memcpy(folder, "/tmp/", 5);
        memcpy(folder + 5, "bw-property.XXXXXX", sizeof "bw-property.XXXXXX");
        if (mkdtemp(folder) == NULL)
            return 2;
    }
    dirfd_state = open(folder, O_RDONLY | O_DIRECTORY);
    /* The refusals go to the log: none of ours reaches it. */
    setlogmask(LOG_MASK(LOG_DEBUG));
    for (long i = 0; i < count; i++) {
        /* Each sequence starts days after the last one's end: nothing of it
         * is left in the rate windows. */
        run_sequence(seed + (uint64_t)i, (int64_t)(i + 1) * 40 * DAY);
        failures += s.failed;
    }
    unlinkat(dirfd_state, BUDGET_FILE, 0);
    close(dirfd_state);
    rmdir(folder);
    printf("%ld sequences from seed %" PRIu64 ": %llu calls, %llu changes made (%llu small corrections), "
           "%llu refused, %llu small corrections probed; %d failed\n",
           count, seed, calls, made_changes, small_made, refused, probes, failures);
    return failures ? 1 : 0;
}

/* The service's allowance file against a folder of its own, with the clocks
 * passed in: what is read back, how entries age, and that whatever is not as
 * the service wrote it counts as the whole allowance spent. Prints one line
 * per check; exits 1 on a failure. */
#define _GNU_SOURCE
#include "privd_budget.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SEC INT64_C(1000000)
#define HOUR (3600 * SEC)
static int failures;
static struct budget b; /* large */

static void check(int ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += !ok;
}

static void write_file(int dirfd, const char *text)
{
    unlinkat(dirfd, BUDGET_FILE, 0);
    int fd = openat(dirfd, BUDGET_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text) || close(fd) != 0) {
        perror("writing the fixture");
        exit(2);
    }
}

/* How far the window's entries moved the clock, and where they left it. */
static uint64_t moved(const struct budget_clock *now)
{
    return budget_window(&b, now).moved_usec;
}

static int64_t net(const struct budget_clock *now)
{
    return budget_window(&b, now).net_usec;
}

static uint64_t returned(const struct budget_clock *now)
{
    return budget_window(&b, now).returned_usec;
}

/* A change made, counted as the rule book would have. */
static void add(const struct budget_clock *now, int64_t change, uint64_t moved_usec, uint64_t returned_usec)
{
    struct bw_verdict v = {BW_MAKE, BW_WITHIN_ALLOWANCE, 1, moved_usec, returned_usec};
    budget_add(&b, now, change, &v);
}

static enum budget_state load(int dirfd, const struct budget_clock *now)
{
    char why[128];
    return budget_load(dirfd, now, &b, why, sizeof why);
}

int main(void)
{
    char folder[] = "/tmp/bw-budget.XXXXXX";
    if (mkdtemp(folder) == NULL)
        return 2;
    int dirfd = open(folder, O_RDONLY | O_DIRECTORY);
    /* Two days after boot, at a wall-clock instant of a year's seconds. */
    struct budget_clock now = {"", 48 * HOUR, INT64_C(1800000000) * SEC};
    memset(now.boot_id, 'a', 32);
    char other_boot[33];
    memset(other_boot, 'b', 32);
    other_boot[32] = '\0';

    check(load(dirfd, &now) == BUDGET_OK && moved(&now) == 0, "no file: nothing spent");

    add(&now, 400 * SEC, 400 * SEC, 0);
    add(&now, -500 * SEC, 100 * SEC, 400 * SEC); /* back to the start and 100 s past it */
    add(&now, SEC / 2, 0, 0);                    /* a small correction: counted as neither */
    check(budget_save(dirfd, &b) == 0, "saved");
    b.count = 0;
    check(load(dirfd, &now) == BUDGET_OK && moved(&now) == 500 * SEC && returned(&now) == 400 * SEC &&
              net(&now) == -100 * SEC + SEC / 2,
          "read back as written: signs, movement and returns");

    /* A file of the second version: each size is movement, nothing return. */
    char text[512];
    snprintf(text, sizeof text, "bellwarden-privd budget 2\n%s %lld %lld -300000000 300000000\n",
             now.boot_id, (long long)(now.boottime_usec - HOUR), (long long)now.realtime_usec);
    write_file(dirfd, text);
    check(load(dirfd, &now) == BUDGET_OK && moved(&now) == 300 * SEC && returned(&now) == 0 &&
              net(&now) == -300 * SEC,
          "the second version's file: sizes as movement");

    /* A file of the first version: sizes without a sign count as movement
     * and open no return. */
    snprintf(text, sizeof text, "bellwarden-privd budget 1\n%s %lld %lld 300000000\n", now.boot_id,
             (long long)(now.boottime_usec - HOUR), (long long)now.realtime_usec);
    write_file(dirfd, text);
    check(load(dirfd, &now) == BUDGET_OK && moved(&now) == 300 * SEC && net(&now) == 0,
          "the first version's file: movement without a sign");

    /* Ages: this boot by its own clock, whatever the wall clock did; an
     * earlier boot by the wall clock. */
    snprintf(
        text, sizeof text,
        "bellwarden-privd budget 2\n"
        "%s %lld %lld 100000000 100000000\n"  /* this boot, 25 h ago: gone */
        "%s %lld %lld -200000000 200000000\n" /* this boot, 23 h ago, the wall clock says 30 h: counts */
        "%s 5 %lld 400000000 400000000\n"     /* earlier boot, 25 h ago on the wall clock: gone */
        "%s 5 %lld 800000000 800000000\n",    /* earlier boot, 1 h ago: counts */
        now.boot_id, (long long)(now.boottime_usec - 25 * HOUR), (long long)(now.realtime_usec - 25 * HOUR),
        now.boot_id, (long long)(now.boottime_usec - 23 * HOUR), (long long)(now.realtime_usec - 30 * HOUR),
        other_boot, (long long)(now.realtime_usec - 25 * HOUR), other_boot,
        (long long)(now.realtime_usec - HOUR));
    write_file(dirfd, text);
    check(load(dirfd, &now) == BUDGET_OK && moved(&now) == 1000 * SEC && net(&now) == 600 * SEC,
          "entries age on this boot's clock, and earlier boots' on the wall clock");

    /* Whatever is not as written: the whole allowance, spent now. */
    static const struct {
        const char *what, *text;
    } garbled[] = {
        {"an empty file", ""},
        {"another header", "bellwarden-privd budget 4\n"},
        {"a change larger than its counts and every small correction",
         "bellwarden-privd budget 3\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 -2000000001 0 0\n"},
        {"the second version's line under the third's header",
         "bellwarden-privd budget 3\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 3 3\n"},
        {"a line cut short", "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 3"},
        {"a short boot id", "bellwarden-privd budget 2\naaaa 1 2 3 3\n"},
        {"a negative movement", "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 -3 -3\n"},
        {"a change larger than its movement",
         "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 -4 3\n"},
        {"the first version's line under the second's header",
         "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 3\n"},
        {"a sign in the first version",
         "bellwarden-privd budget 1\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 -3\n"},
        {"trailing words", "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 3 3 4\n"},
        {"an entry later than this boot's clock",
         "bellwarden-privd budget 2\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 999999999999999 2 3 3\n"},
    };
    for (size_t i = 0; i < sizeof garbled / sizeof garbled[0]; i++) {
        write_file(dirfd, garbled[i].text);
        char what[128];
        snprintf(what, sizeof what, "%s: counted as spent", garbled[i].what);
        check(load(dirfd, &now) == BUDGET_CORRUPT && moved(&now) == (uint64_t)BW_MOVEMENT_LIMIT_USEC &&
                  net(&now) == 0,
              what);
    }
    /* A NUL inside: the file is longer than its text. */
    unlinkat(dirfd, BUDGET_FILE, 0);
    int fd = openat(dirfd, BUDGET_FILE, O_WRONLY | O_CREAT, 0600);
    static const char nul[] = "bellwarden-privd budget 2\n\0\n";
    check(write(fd, nul, sizeof nul - 1) == (ssize_t)(sizeof nul - 1) && close(fd) == 0 &&
              load(dirfd, &now) == BUDGET_CORRUPT,
          "a NUL byte in the file: counted as spent");

    /* A link is not followed, and saving replaces the link, not its target. */
    char target[64];
    snprintf(target, sizeof target, "%s/target", folder);
    fd = open(target, O_WRONLY | O_CREAT, 0600);
    close(fd);
    unlinkat(dirfd, BUDGET_FILE, 0);
    check(symlinkat(target, dirfd, BUDGET_FILE) == 0 && load(dirfd, &now) == BUDGET_CORRUPT &&
              budget_save(dirfd, &b) == 0,
          "a link: counted as spent, and the file written again");
    struct stat st;
    check(stat(target, &st) == 0 && st.st_size == 0 &&
              fstatat(dirfd, BUDGET_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
              (st.st_mode & 0777) == 0600,
          "the link's target untouched; the file is a plain one, the service's alone");

    /* Full: the two oldest fold into one, the sum never shrinks. */
    b.count = 0;
    for (int i = 0; i < BUDGET_MAX_ENTRIES + 10; i++) {
        now.boottime_usec += SEC;
        add(&now, i % 2 ? SEC : -SEC, SEC, i % 2 ? 0 : SEC);
    }
    const uint64_t half = (uint64_t)(BUDGET_MAX_ENTRIES + 10) / 2 * SEC;
    check(b.count == BUDGET_MAX_ENTRIES && moved(&now) == 2 * half && returned(&now) == half &&
              net(&now) == 0,
          "past the most entries kept, the movement and returns stay whole");
    check(budget_save(dirfd, &b) == 0 && load(dirfd, &now) == BUDGET_OK && moved(&now) == 2 * half &&
              returned(&now) == half,
          "a full file reads back whole");

    /* A save that fails tells why: here the temporary file's name is taken
     * by a folder. */
    check(mkdirat(dirfd, BUDGET_FILE ".new", 0700) == 0 && budget_save(dirfd, &b) == -EEXIST,
          "a failed save answers its cause, not EIO");
    unlinkat(dirfd, BUDGET_FILE ".new", AT_REMOVEDIR);

    unlinkat(dirfd, BUDGET_FILE, 0);
    unlinkat(dirfd, "target", 0);
    close(dirfd);
    rmdir(folder);
    printf(failures ? "%d failed\n" : "all passed\n", failures);
    return failures ? 1 : 0;
}

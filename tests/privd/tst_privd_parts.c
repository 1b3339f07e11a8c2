/* The service's parts that need no bus: what a server name may show, the
 * rate limits per user and for the machine, and the log limit per caller
 * (the connections never identified sharing one). Prints one line
 * per check; exits 1 on a failure. */
#define _GNU_SOURCE
#include "privd_limits.h"
#include "privd_text.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

/* Calls the service's text and limit functions directly, with made-up microsecond times as
   arguments, so no check waits for real time to pass. The limits remember earlier calls, so the
   groups depend on their order and on instants set far apart: 1000 s, 5000 s and 90000 s. The log
   group sends stderr to a file and looks at what was added since its last look. Each result goes
   through check, and main turns the count of failures into the exit status. */
#define SEC UINT64_C(1000000)
static int failures;

/* A failure is counted and the run goes on, so one broken rule does not hide the checks after it. */
static void check(int ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += !ok;
}

static void server_names(void)
{
    /* The third column is the exact result: a name with one unwanted character is replaced whole,
       not stripped of it, and an empty name stays empty. */
    static const struct {
        const char *what, *in, *shown;
    } rows[] = {
        {"a host name", "time-1.example.org", "time-1.example.org"},
        {"an IPv6 literal with a zone", "[fe80::1%eth0]", "[fe80::1%eth0]"},
        {"an IPv4 address", "192.0.2.7", "192.0.2.7"},
        {"markup", "<b>bold</b>", SERVER_OTHER_CHARACTERS},
        {"an ampersand", "a&b.example", SERVER_OTHER_CHARACTERS},
        {"a command", "$(id).example", SERVER_OTHER_CHARACTERS},
        {"a space", "time .example", SERVER_OTHER_CHARACTERS},
        {"an escape", "bad\x1bname", SERVER_OTHER_CHARACTERS},
        {"a zero-width space (U+200B)", "time\xe2\x80\x8b.example", SERVER_OTHER_CHARACTERS},
        {"a byte order mark (U+FEFF)", "\xef\xbb\xbftime.example", SERVER_OTHER_CHARACTERS},
        {"an Arabic letter mark (U+061C)", "time\xd8\x9c.example", SERVER_OTHER_CHARACTERS},
        {"a tag character (U+E0041)", "time\xf3\xa0\x81\x81.example", SERVER_OTHER_CHARACTERS},
        {"nothing", "", ""},
    };
    char out[SERVER_TEXT_MAX + 1];
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        sanitize_server(rows[i].in, out);
        char what[96];
        snprintf(what, sizeof what, "server name: %s", rows[i].what);
        check(strcmp(out, rows[i].shown) == 0, what);
    }
    char longest[301];
    memset(longest, 'a', 300);
    longest[300] = '\0';
    sanitize_server(longest, out);
    /* 253 characters with three dots leave 250 letters; strspn makes sure that nothing else stands
       before the dots. */
    check(strlen(out) == SERVER_TEXT_MAX && strcmp(out + SERVER_TEXT_MAX - 3, "...") == 0 &&
              strspn(out, "a") == SERVER_TEXT_MAX - 3,
          "server name: 300 characters are cut to 253 ending in ...");
}

static void rates(void)
{
    uint64_t t = 1000 * SEC;
    int made = 0;
    /* Tries fall at 1000 to 1006 s, all within one minute: six are made and the seventh is
       refused. Only a granted try is noted, so the refusal adds nothing to the count. */
    for (int i = 0; i < 7; i++, t += SEC) {
        if (limits_rate(1000, t) == RATE_OK) {
            limits_note_change(1000, t);
            made++;
        }
    }
    check(made == BW_CHANGES_PER_MINUTE_PER_USER, "one user: six changes a minute");
    check(limits_rate(1001, t) == RATE_OK, "another user is not held back by the first");
    /* At 1060 s the change made at 1000 s has just run out; those from 1001 to 1005 s still count,
       which leaves room for one. */
    check(limits_rate(1000, 1060 * SEC) == RATE_OK,
          "a minute after the first change, the first user again");
    /* The machine: 20 a minute, whoever makes them. */
    t = 5000 * SEC;
    made = 0;
    /* Thirty users ask once each at the same instant, so no user's own limit comes into play: uids
       2000 to 2019 pass and the other ten are refused. */
    for (uid_t uid = 2000; uid < 2030; uid++) {
        if (limits_rate(uid, t) == RATE_OK) {
            limits_note_change(uid, t);
            made++;
        }
    }
    check(made == BW_CHANGES_PER_MINUTE_MACHINE && limits_rate(3000, t) == RATE_MACHINE_FULL,
          "the machine: twenty changes a minute in all");
}

/* The log goes to stderr as well (LOG_PERROR), read back from a file. */
static char *logged(FILE *log, long *from)
{
    fflush(stderr);
    /* The next call overwrites this text, so finish with one result before asking for another. */
    static char text[8192];
    fseek(log, *from, SEEK_SET);
    size_t n = fread(text, 1, sizeof text - 1, log);
    text[n] = '\0';
    *from += (long)n;
    return text;
}

/* Steps past the whole word after each hit, so word must not be empty or the loop would never move
   on. */
static int count(const char *text, const char *word)
{
    int n = 0;
    for (const char *p = text; (p = strstr(p, word)) != NULL; p += strlen(word))
        n++;
    return n;
}

static void log_limits(void)
{
    char path[] = "/tmp/bw-privd-log.XXXXXX";
    int fd = mkstemp(path);
    /* log and the redirected stderr are duplicates of one descriptor and share its file offset.
       Reading up to the end therefore also puts the offset where the next log line belongs. */
    FILE *log = fdopen(dup(fd), "r");
    int saved = dup(2);
    dup2(fd, 2);
    close(fd);
    openlog("tst_privd_parts", LOG_PERROR, LOG_USER);
    long from = 0;
    uint64_t t = 90000 * SEC;

    struct caller_id gone_a = {0, 0, 0, 1, ":1.40"}, gone_b = {0, 0, 0, 1, ":1.41"};
    limits_refused(&gone_a, "was refused (NotAuthorized): left", t);
    limits_refused(&gone_b, "was refused (NotAuthorized): left", t);
    limits_refused(&gone_a, "was refused (NotAuthorized): left", t + SEC);
    char *text = logged(log, &from);
    check(count(text, "a caller that left (:1.40) was refused") == 1 &&
              count(text, "a caller that left") == 1 && count(text, "4294967295") == 0,
          "callers that left: by bus name, one line for all of them in 10 s");
    struct caller_id gone_c = {0, 0, 0, 1, ":1.42"};
    /* The line logged at t is now 10 s old. Two were held back meanwhile, one at t and one at t +
       1 s, hence "2 more lines". */
    limits_refused(&gone_c, "was refused (NotAuthorized): left", t + 10 * SEC);
    text = logged(log, &from);
    check(count(text, "a caller that left (:1.42) was refused (NotAuthorized): left (and 2 more lines") ==
              1,
          "10 s on, the next names the last and counts the others");

    struct caller_id user = {1, 2000, 42, 0, ":1.50"};
    /* Calls come 0.1 s apart, from t to t + 1.9 s: the first is logged and 19 are held back for
       the refusal at t + 11 s to report. */
    for (int i = 0; i < 20; i++)
        limits_log(&user, LOG_INFO, "was given a UDP socket on port 13", t + (uint64_t)i * SEC / 10);
    text = logged(log, &from);
    check(count(text, "uid 2000 (pid 42) was given") == 1, "20 port calls in 2 s: one line");
    limits_refused(&user, "was refused (Busy): too many", t + 11 * SEC);
    text = logged(log, &from);
    check(count(text, "uid 2000 (pid 42) was refused (Busy)") == 1 && count(text, "and 19 more lines") == 1,
          "the next line, 10 s on, counts the lines not logged");
    /* Only 1 s after the logged refusal, so it is held back; this is the single line that
       user_left expects below. */
    limits_log(&user, LOG_INFO, "was given a listener on port 13", t + 12 * SEC);

    /* A live rate count is its caller's: 150 hang-ups and 100 refused users
     * right after take no slot that holds it, and the hang-ups' lines share
     * one limit. */
    const uint64_t u = t + 100 * SEC;
    /* Uses up uid 3000's minute first, so the check below fails if the crowd that follows pushes
       its count out. */
    for (int i = 0; i < BW_CHANGES_PER_MINUTE_PER_USER; i++)
        limits_note_change(3000, u);
    for (int i = 0; i < 150; i++) {
        char name[16];
        snprintf(name, sizeof name, ":2.%d", i);
        struct caller_id gone = {0, 0, 0, 1, name};
        limits_refused(&gone, "was refused (NotAuthorized): left", u + (uint64_t)i * 1000);
    }
    for (uid_t uid = 4000; uid < 4100; uid++) {
        struct caller_id other = {1, uid, 7, 0, ":3.1"};
        limits_refused(&other, "was refused (NotAuthorized)", u + SEC);
    }
    check(limits_rate(3000, u + 2 * SEC) == RATE_UID_FULL,
          "after 150 hang-ups and 100 other users, a user's rate is still used up");
    text = logged(log, &from);
    static const char hung_up[] = "callers never identified (the last :2.149): 149 more lines";
    check(count(text, "a caller that left") == 1, "150 hang-ups in a moment: one line");
    /* Their count goes out when their slot is given to another caller, or
     * at the end. */
    static const char user_left[] = "uid 2000: 1 more lines not logged one by one";
    int counted = count(text, hung_up), user_counted = count(text, user_left);
    limits_flush();
    text = logged(log, &from);
    /* Each count may have gone out before the flush or by it; a sum of 1 means it was neither lost
       nor written twice. */
    check(user_counted + count(text, user_left) == 1 && counted + count(text, hung_up) == 1,
          "the counts not yet logged go out at the end");

    /* Restores the real stderr; the check results go to stdout and were never caught in the log. */
    dup2(saved, 2);
    close(saved);
    fclose(log);
    unlink(path);
}

int main(void)
{
    server_names();
    rates();
    log_limits();
    printf(failures ? "%d failed\n" : "all passed\n", failures);
    return failures ? 1 : 0;
}

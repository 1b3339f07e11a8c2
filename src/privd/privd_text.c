/*
 * Turns callers' names and microsecond values into bounded text. A name comes out whole, cut or
 * replaced; both date formatters go through split and fall back to a bare microsecond count when
 * the date cannot be made. The formatters return the caller's buffer, so a call can stand directly
 * among another call's arguments.
 */
#define _GNU_SOURCE
#include "privd_text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#define USEC_PER_SEC INT64_C(1000000)

/* What a host name or an address literal is made of: nothing a prompt
 * could render as markup, reorder or hide. */
static int host_character(unsigned char c)
{
    /* Spelled out instead of using isalnum, which follows the locale; bytes above 127, and so
       UTF-8 letters, fail. */
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == ':' || c == '[' || c == ']' || c == '%';
}

void sanitize_server(const char *in, char out[SERVER_TEXT_MAX + 1])
{
    static const char more[] = "...";
    size_t n = strlen(in);
    if (n == 0) {
        out[0] = '\0';
        return;
    }
    /* The whole name is checked before its length, so a bad character beyond the cut still
       replaces all of it. */
    for (size_t i = 0; i < n; i++) {
        if (!host_character((unsigned char)in[i])) {
            snprintf(out, SERVER_TEXT_MAX + 1, "%s", SERVER_OTHER_CHARACTERS);
            return;
        }
    }
    if (n <= SERVER_TEXT_MAX) {
        memcpy(out, in, n + 1);
        return;
    }
    /* Keeps 250 bytes; the three dots and their terminating NUL then fill bytes 250 to 253. */
    memcpy(out, in, SERVER_TEXT_MAX - (sizeof more - 1));
    memcpy(out + SERVER_TEXT_MAX - (sizeof more - 1), more, sizeof more);
}

static int split(int64_t usec, struct tm *tm, int64_t *frac)
{
    int64_t sec = usec / USEC_PER_SEC;
    *frac = usec % USEC_PER_SEC;
    /* Division truncates towards zero: -1 us gives second 0 and fraction -1, which becomes second
       -1 and fraction 999999. */
    if (*frac < 0) {
        *frac += USEC_PER_SEC;
        sec -= 1;
    }
    time_t t = (time_t)sec;
    return gmtime_r(&t, tm) != NULL;
}

const char *format_instant(int64_t usec, char *buf, size_t size)
{
    struct tm tm;
    int64_t frac;
    if (!split(usec, &tm, &frac) || strftime(buf, size, "%Y-%m-%dT%H:%M:%S", &tm) == 0)
        snprintf(buf, size, "%lld us", (long long)usec);
    else
        snprintf(buf + strlen(buf), size - strlen(buf), ".%06lldZ", (long long)frac);
    return buf;
}

const char *format_instant_short(int64_t usec, char *buf, size_t size)
{
    struct tm tm;
    int64_t frac;
    if (!split(usec, &tm, &frac) || strftime(buf, size, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
        snprintf(buf, size, "%lld us", (long long)usec);
    return buf;
}

const char *format_size(uint64_t usec, char *buf, size_t size)
{
    /* Whole seconds pick the unit and smaller remainders are dropped: 93784 s reads "1 d 2 h". */
    uint64_t s = usec / (uint64_t)USEC_PER_SEC;
    if (s < 10)
        snprintf(buf, size, "%.3f s", (double)usec / 1e6);
    else if (s < 3600)
        snprintf(buf, size, "%llu s", (unsigned long long)s);
    else if (s < 86400)
        snprintf(buf, size, "%llu h %llu min", (unsigned long long)(s / 3600),
                 (unsigned long long)(s % 3600 / 60));
    else
        snprintf(buf, size, "%llu d %llu h", (unsigned long long)(s / 86400),
                 (unsigned long long)(s % 86400 / 3600));
    return buf;
}

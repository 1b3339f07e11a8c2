#define _GNU_SOURCE
#include "privd_text.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#define USEC_PER_SEC INT64_C(1000000)

/* The length of the UTF-8 sequence at `s` (1 for a byte that starts none),
 * and whether it may be shown. */
static size_t sequence(const unsigned char *s, int *shown)
{
    unsigned char c = s[0];
    *shown = 0;
    if (c < 0x80) {
        *shown = c >= 0x20 && c != 0x7f;
        return 1;
    }
    size_t n = c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0)
        return 1;
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xc0) != 0x80)
            return 1;
    }
    uint32_t cp = n == 2 ? (uint32_t)(c & 0x1f) << 6 | (s[1] & 0x3f)
        : n == 3         ? (uint32_t)(c & 0x0f) << 12 | (uint32_t)(s[1] & 0x3f) << 6 | (s[2] & 0x3f)
                         : (uint32_t)(c & 0x07) << 18 | (uint32_t)(s[1] & 0x3f) << 12 |
            (uint32_t)(s[2] & 0x3f) << 6 | (s[3] & 0x3f);
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 1; /* overlong or not a character: its bytes go one by one */
    /* C1 controls; line breaks and direction marks would reorder what a
     * prompt shows. One '?' stands for the whole character. */
    *shown = !((cp >= 0x80 && cp <= 0x9f) || cp == 0x200e || cp == 0x200f ||
               (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069));
    return n;
}

void sanitize_server(const char *in, char out[SERVER_TEXT_MAX + 1])
{
    static const char more[] = "...";
    size_t o = 0;
    const unsigned char *s = (const unsigned char *)in;
    while (*s != '\0') {
        int shown;
        size_t n = sequence(s, &shown);
        size_t put = shown ? n : 1;
        /* Room for "..." stays unless this is the last character. */
        size_t need = put + (s[n] != '\0' ? sizeof more - 1 : 0);
        if (need > SERVER_TEXT_MAX - o) {
            memcpy(out + o, more, sizeof more - 1);
            o += sizeof more - 1;
            break;
        }
        if (shown)
            memcpy(out + o, s, n);
        else
            out[o] = '?';
        o += put;
        s += n;
    }
    out[o] = '\0';
}

static int split(int64_t usec, struct tm *tm, int64_t *frac)
{
    int64_t sec = usec / USEC_PER_SEC;
    *frac = usec % USEC_PER_SEC;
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

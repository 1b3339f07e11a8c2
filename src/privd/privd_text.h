/* Texts the service builds from what callers send: for the log and for the
 * details polkit shows in its password prompt. */
#ifndef BW_PRIVD_TEXT_H
#define BW_PRIVD_TEXT_H

#include <stddef.h>
#include <stdint.h>

/* A server name longer than this is cut (a DNS name has at most 253). */
#define SERVER_TEXT_MAX 253
/* A longer one is no server name at all: refused before anything is kept. */
#define SERVER_ARG_MAX 1024

/* What stands for a name that is no host name or address literal. */
#define SERVER_OTHER_CHARACTERS "(a name with other characters)"

/* `in` as it may be shown in the prompt and the log: a host name or address
 * literal (ASCII letters, digits, '-', '.', ':', '[', ']', '%') as it is,
 * cut to SERVER_TEXT_MAX bytes ending in "..." when longer; anything else as
 * SERVER_OTHER_CHARACTERS. `out` holds SERVER_TEXT_MAX + 1 bytes. */
void sanitize_server(const char *in, char out[SERVER_TEXT_MAX + 1]);

/* "2026-12-15T09:30:00.123456Z" */
const char *format_instant(int64_t usec, char *buf, size_t size);
/* "2026-12-15 09:30:00 UTC", to the second, for people. */
const char *format_instant_short(int64_t usec, char *buf, size_t size);
/* The size of a change for people: "0.370 s", "990 s", "3 h 0 min", "2 d 4 h". */
const char *format_size(uint64_t usec, char *buf, size_t size);

#endif

/* The wire format between the program and bellwarden-helper, and the one
 * function that decides whether a request may be served. Plain C so the
 * helper needs nothing else; C++ includes it as is. */
#ifndef BW_HELPER_PROTOCOL_H
#define BW_HELPER_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The helper finds its end of the socket pair here; it takes no arguments. */
#define BW_HELPER_FD 3

#define BW_HELPER_MAGIC 0x31485742u /* "BWH1" little-endian: format version 1 */

enum bw_helper_op {
    BW_HELPER_OP_LISTEN = 1,    /* open a listening TCP socket on port 13, reply carries it */
    BW_HELPER_OP_SET_CLOCK = 2, /* set CLOCK_REALTIME to sec.nsec */
};

/* The only port the helper opens. */
#define BW_HELPER_PORT 13
#define BW_HELPER_MAX_BACKLOG 65535

/* The instants the helper accepts: 2000-01-01T00:00:00Z up to, not including,
 * 2100-01-01T00:00:00Z. Anything else is a parsing fault, not a time to set. */
#define BW_HELPER_MIN_SEC INT64_C(946684800)
#define BW_HELPER_MAX_SEC INT64_C(4102444800)

/* One request is exactly one datagram of this size; fields that the op does
 * not use must be zero. Native byte order: both ends run on one machine. */
struct bw_helper_request {
    uint32_t magic;
    uint32_t op;
    uint32_t port;    /* LISTEN: must be 13 */
    int32_t backlog;  /* LISTEN: 1..BW_HELPER_MAX_BACKLOG */
    int64_t sec;      /* SET_CLOCK: seconds since 1970-01-01T00:00:00Z */
    int64_t nsec;     /* SET_CLOCK: 0..999999999 */
};

/* One reply per request. error is 0 or an errno value; a successful LISTEN
 * reply carries the listening descriptor as SCM_RIGHTS. */
struct bw_helper_reply {
    uint32_t magic;
    uint32_t op;    /* the request's op, or 0 when the request was unreadable */
    int32_t error;
    uint32_t reserved;
};

/* Checks a received datagram of `len` bytes. Returns 0 and fills *out when
 * it is a request the helper may serve, else the errno to reply with:
 * EBADMSG for a datagram of the wrong size or magic, EOPNOTSUPP for an
 * unknown op, EINVAL for a known op with a value out of bounds. */
int bw_helper_validate(const void *data, size_t len, struct bw_helper_request *out);

/* Requests as the program builds them (unused fields zeroed). */
struct bw_helper_request bw_helper_listen_request(uint32_t port, int32_t backlog);
struct bw_helper_request bw_helper_clock_request(int64_t sec, int64_t nsec);

#ifdef __cplusplus
}
#endif

#endif

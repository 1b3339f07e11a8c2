/*
 * Builds requests and checks received ones against the same layout and limits. The builders copy
 * their arguments unchecked, so a bad value is refused at validation. Size and magic are checked
 * before the op, and the op before its values, which decides the errno when several are wrong.
 */
#include "helper_protocol.h"

#include <errno.h>
#include <string.h>

/* Padding or a changed field stops the build: 4 + 4 + 4 + 4 + 8 + 8 = 32. */
_Static_assert(sizeof(struct bw_helper_request) == 32, "request layout");
_Static_assert(sizeof(struct bw_helper_reply) == 16, "reply layout");

int bw_helper_validate(const void *data, size_t len, struct bw_helper_request *out)
{
    struct bw_helper_request r;
    if (data == NULL || len != sizeof r)
        return EBADMSG;
    memcpy(&r, data, sizeof r); /* the buffer need not be aligned */
    if (r.magic != BW_HELPER_MAGIC)
        return EBADMSG;

    switch (r.op) {
    case BW_HELPER_OP_LISTEN:
        if (r.port != BW_HELPER_PORT || r.backlog < 1 || r.backlog > BW_HELPER_MAX_BACKLOG
            || r.sec != 0 || r.nsec != 0)
            return EINVAL;
        break;
    case BW_HELPER_OP_SET_CLOCK:
        /* The upper bound is exclusive: second 4102444799 is the last one taken. */
        if (r.sec < BW_HELPER_MIN_SEC || r.sec >= BW_HELPER_MAX_SEC
            || r.nsec < 0 || r.nsec > 999999999 || r.port != 0 || r.backlog != 0)
            return EINVAL;
        break;
    default:
        return EOPNOTSUPP;
    }
    /* A caller wanting only the verdict may pass null; a refused request leaves *out untouched. */
    if (out != NULL)
        *out = r;
    return 0;
}

struct bw_helper_request bw_helper_listen_request(uint32_t port, int32_t backlog)
{
    struct bw_helper_request r;
    memset(&r, 0, sizeof r);
    r.magic = BW_HELPER_MAGIC;
    r.op = BW_HELPER_OP_LISTEN;
    r.port = port;
    r.backlog = backlog;
    return r;
}

struct bw_helper_request bw_helper_clock_request(int64_t sec, int64_t nsec)
{
    struct bw_helper_request r;
    memset(&r, 0, sizeof r);
    r.magic = BW_HELPER_MAGIC;
    r.op = BW_HELPER_OP_SET_CLOCK;
    r.sec = sec;
    r.nsec = nsec;
    return r;
}

/* polkit: whether a caller may do an action, asked about its unique bus
 * name, with the details its password prompt shows. */
#ifndef BW_PRIVD_POLKIT_H
#define BW_PRIVD_POLKIT_H

#include "privd_request.h"

/* Asks polkit whether the caller of `req` may do `action`, for a change to
 * `target` from `now` (SET_TIME) or by req->value (SLEW_TIME); the answer
 * goes to `on_reply`, with `req`. >= 0 (asked), or -errno. */
int check_authorization(struct request *req, const char *action, int64_t target, int64_t now,
                        sd_bus_message_handler_t on_reply);

#endif

/* The answers to a call: an error of ours, a system error, or a refusal,
 * which is logged too (within the per-caller limit). */
#ifndef BW_PRIVD_REPLY_H
#define BW_PRIVD_REPLY_H

#include "privd_request.h"

int reply_error(sd_bus_message *call, const char *name, const char *text);
/* A system error as "System.Error.EADDRINUSE" and its text. */
int reply_errno(sd_bus_message *call, int error, const char *what);

/* Who `req` came from, for the log. */
struct caller_id caller_of(const struct request *req);
/* Answers with one of our errors and logs the refusal. */
int refuse(struct request *req, const char *name, const char *text);

#endif

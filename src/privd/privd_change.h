/* A change of the clock that polkit allowed: the rate limits, the rule book
 * against the window of unattended change kept in the budget file, consent
 * asked for where the rules want it and the caller can be asked, and the
 * change itself, logged. */
#ifndef BW_PRIVD_CHANGE_H
#define BW_PRIVD_CHANGE_H

#include "privd_request.h"

#include <stddef.h>

/* The instant the caller meant, as of monotonic time `mono`. */
int64_t target_at(const struct request *req, uint64_t mono);
/* Decides and makes the change. Sets *asking when polkit is asked again
 * for consent (the request stays), else returns the reply's result. */
int decide_change(struct request *req, int *asking);
/* Consent was asked for and not given. */
int refuse_without_consent(struct request *req);
/* The window of unattended change in the last 24 h, read now, for the log. */
const char *budget_status(char *buf, size_t size);

#endif

/* A change of the clock that polkit allowed: the rate limits, the rule book
 * against the window of unattended change kept in the budget file, and the
 * change itself, logged; or what consent to ask polkit for, where the rules
 * want it and the caller can be asked. */
#ifndef BW_PRIVD_CHANGE_H
#define BW_PRIVD_CHANGE_H

#include "privd_request.h"

#include <stddef.h>

/* What became of a change. */
struct change_outcome {
    int answered; /* the call is answered: `result` is the reply's result */
    int result;
    /* Not answered: polkit is to be asked for set-time-large, because of
     * `reason`, for a step to `target` from `now` (or the slew asked for). */
    enum bw_reason reason;
    int64_t target, now;
};

/* The instant the caller meant, as of monotonic time `mono`. */
int64_t target_at(const struct request *req, uint64_t mono);
/* Decides the change and makes it, or says what consent it needs. */
struct change_outcome decide_change(struct request *req);
/* Consent was asked for and not given: the refusal's result. */
int refuse_without_consent(struct request *req);
/* The window of unattended change in the last 24 h, read now, for the log. */
const char *budget_status(char *buf, size_t size);

#endif

/* bellwarden-privd: the acts an ordinary desktop user may not do - change the
 * real-time clock and listen on port 13 - as a system D-Bus service that asks
 * polkit, per call, whether the caller may.
 *
 *   org.bellwarden.Privileged1 /org/bellwarden/Privileged1
 *     SetTime(x usec_utc, b interactive)       one clock_settime(CLOCK_REALTIME)
 *     SetTimeFrom(x usec_utc, b interactive, s server)
 *                                              the same, naming the time server
 *                                              the instant came from
 *     SetTimeWithin(x usec_utc, b interactive, s server, x bound_usec) -> s
 *                                              the same, then the kernel is
 *                                              told how far the clock may be
 *                                              off (-1: not measured); the
 *                                              answer says what it was told
 *     SlewTimeWithin(x offset_usec, x bound_usec) -> s
 *                                              the same for a slew
 *     SlewTime(x offset_usec)                  adjtimex: the clock runs a little
 *                                              fast or slow until it has moved
 *                                              by the offset
 *     OpenDaytimeListener() -> h               a listening TCP socket on port 13
 *     OpenDaytimeDatagram() -> h               a UDP socket bound to port 13
 *
 * Signs, everywhere in this service and its log: a change forward (to a
 * later time) is positive.
 *
 * Who the caller is comes only from the bus: when a call arrives the service
 * asks the bus daemon for the uid and pid behind the caller's unique name, and
 * polkit is asked about that unique name. Nothing the caller sends names a
 * user. A caller that cannot be identified (it left at once) is refused.
 *
 * The instant asked for is the caller's "now" when the call came. polkit may
 * take a while (a password prompt), so the step is to that instant plus the
 * time that has passed since, on the monotonic clock (target_at).
 *
 * Policy: the rule book (rules/clock_rules.h), the same the program applies
 * when it may set the clock itself - the plausible range (Implausible), the
 * large step and the dead battery's reach (StepTooLarge), the day's window of
 * unattended change kept in the budget file (BudgetSpent). What the rules
 * make only with consent needs org.bellwarden.set-time-large, which is asked
 * for only on an interactive call: an unattended one is refused, whatever
 * polkit holds from a password typed earlier. Besides:
 *   - a slew of more than BW_SLEW_LIMIT_USEC either way is no slew (Invalid);
 *   - rate limits per uid and for the machine (privd_limits.h), checked only
 *     once polkit allowed the call, so a refused caller learns nothing from
 *     them (RateLimited);
 *   - at most CALLS_PER_CALLER calls outstanding per caller connection and per
 *     uid, MAX_OUTSTANDING in all (Busy); calls that want no reply are
 *     ignored;
 *   - a failure of the bus or polkit is Unavailable, never NotAuthorized;
 *   - every change goes to syslog with the caller's uid and pid, the old and
 *     new time and the allowance used; refusals too, at most one line per uid
 *     every 10 s.
 *
 * The service runs as its own system user, bellwarden-privd, which alone
 * may own the bus name: systemd starts it so, with the two capabilities it is
 * for as ambient ones; started by the bus as root, it gives its state folder
 * to that user and becomes it (privd_rights.h). Either way it holds nothing
 * but CAP_SYS_TIME and CAP_NET_BIND_SERVICE (bounding, permitted and
 * effective sets), with no_new_privs, and no file of root's is its to read
 * or change. The only file it writes is the budget in its state folder. It
 * exits after a minute idle; the bus starts it again on the next call. */

/* A call's way through the service: taken in (refused at once when its
 * caller has too many waiting), its caller identified by the bus daemon,
 * polkit asked, then handed to privd_change or privd_port, and answered. */
#ifndef BW_PRIVD_CALLS_H
#define BW_PRIVD_CALLS_H

#include "privd_request.h"

/* The service's methods; their userdata is the struct service. */
extern const sd_bus_vtable privileged_vtable[];

#endif

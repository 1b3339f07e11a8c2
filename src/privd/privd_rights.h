/* The rights the service keeps: nothing but the capabilities it is for. */
#ifndef BW_PRIVD_RIGHTS_H
#define BW_PRIVD_RIGHTS_H

#include <stdint.h>

/* The system user the service runs as. */
#define SERVICE_USER "bellwarden-privd"

/* Started as root (the bus started it, no systemd): becomes SERVICE_USER,
 * with no supplementary groups, keeping its capabilities across the switch
 * for drop_privileges to pare down, after giving the state folder to that
 * user. Started as anybody else (systemd starts it as that user): nothing to
 * do. 0, or -errno with `why` saying what failed. */
int become_service_user(const char **why);

/* Drops every capability but `keep` from the bounding set, for good (needs
 * CAP_SETPCAP: first thing, while root). 0, or -1 with errno. */
int limit_bounding_set(uint64_t keep);

/* Keeps `keep` in the permitted and effective sets and nothing else, clears
 * the ambient and inheritable ones, sets no_new_privs. 0, or -1 with errno. */
int drop_privileges(uint64_t keep);

#endif

/* The machine's allowance for unattended clock change: over any 24 hours the
 * sizes of the steps and slews made without an administrator's consent add up
 * to at most BUDGET_USEC. The count outlives the service (it exits when idle)
 * in a small file in its state folder, so a restart cannot reset it.
 *
 * The file, one change a line after a header:
 *   bellwarden-privd budget 1
 *   <boot id, 32 hex digits> <CLOCK_BOOTTIME usec> <CLOCK_REALTIME usec> <|change| usec>
 * An entry's age is read on CLOCK_BOOTTIME while the machine has not
 * restarted (the real-time clock is what the entries are about, and it moves
 * with every step); an entry from an earlier boot is aged on the real-time
 * clock, never less than 0.
 *
 * Faults fail closed:
 *   - no file: nothing was spent (a new install; only root can remove it);
 *   - a file that does not read as above (cut short, edited, from the future
 *     on this boot's clock, not a regular file, not root's own): the whole
 *     allowance counts as spent now, and the file is written so again: for
 *     24 hours only changes with consent are made;
 *   - a folder or file that cannot be read or written at all: the allowance
 *     is taken as spent, and nothing counted is changed until it can be. */
#ifndef BW_PRIVD_BUDGET_H
#define BW_PRIVD_BUDGET_H

#include <stddef.h>
#include <stdint.h>

#define BUDGET_USEC (INT64_C(1000) * 1000000)
#define BUDGET_WINDOW_USEC (INT64_C(24) * 3600 * 1000000)
/* Enough for every change the machine's rate limit lets through in a day at
 * a minute's spacing; beyond that the two oldest merge (sum, newer stamps),
 * which can only make the count larger. */
#define BUDGET_MAX_ENTRIES 1024
#define STATE_FOLDER "/var/lib/bellwarden-privd"
#define BUDGET_FILE "budget"

struct budget_clock {
    char boot_id[33]; /* 32 hex digits */
    uint64_t boottime_usec;
    int64_t realtime_usec;
};

struct budget_entry {
    char boot_id[33];
    uint64_t boottime_usec;
    int64_t realtime_usec;
    uint64_t amount_usec;
};

struct budget {
    struct budget_entry entries[BUDGET_MAX_ENTRIES];
    unsigned count;
};

enum budget_state {
    BUDGET_OK,      /* read (or no file yet) */
    BUDGET_CORRUPT, /* unreadable contents: now counted as spent; save it */
    BUDGET_FAILED,  /* no folder or file to use: counted as spent */
};

/* The clocks as the budget reads them; -errno when the boot id is unknown. */
int budget_clock_now(struct budget_clock *now);

/* Opens the state folder, STATE_FOLDER (made 0700 if missing). Only a
 * folder of our own that nobody else may write is used. fd or -errno. */
int budget_open_folder(void);

/* Reads the file in `dirfd`, keeping the entries still inside the window. */
enum budget_state budget_load(int dirfd, const struct budget_clock *now, struct budget *b, char *why,
                              size_t why_size);
/* The allowance spent within the last 24 hours, in usec. */
uint64_t budget_used(const struct budget *b, const struct budget_clock *now);
void budget_add(struct budget *b, const struct budget_clock *now, uint64_t amount_usec);
/* Counts the whole allowance as spent at `now` (a fault). */
void budget_spend_all(struct budget *b, const struct budget_clock *now);
/* Replaces the file in one rename, after the new one reached the disk. */
int budget_save(int dirfd, const struct budget *b);

#endif

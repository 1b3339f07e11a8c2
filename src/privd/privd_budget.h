/* The machine's window of unattended clock change: the changes made without
 * an administrator's consent over the last 24 hours, which the rule book
 * (rules/clock_rules.h) holds every new one against. The count outlives the
 * service (it exits when idle) in a small file in its state folder, so a
 * restart cannot reset it.
 *
 * The file, one change a line after a header:
 *   bellwarden-privd budget 3
 *   <boot id, 32 hex digits> <CLOCK_BOOTTIME usec> <CLOCK_REALTIME usec> <change usec, signed>
 *       <moved usec> <returned usec>
 * "moved" and "returned" are what the rule book counted of the change as
 * movement and as return (sums where entries were merged). A file of the
 * second version ("budget 2", no returns) is read with each change's size as
 * movement; one of the first ("budget 1", a size and no sign) with each
 * size as movement that opens no return.
 * An entry's age is read on CLOCK_BOOTTIME while the machine has not
 * restarted (the real-time clock is what the entries are about, and it moves
 * with every step); an entry from an earlier boot is aged on the real-time
 * clock, never less than 0.
 *
 * Faults fail closed:
 *   - no file: nothing was spent (a new install; only the service's user
 *     can remove it);
 *   - a file that does not read as above (cut short, edited, from the future
 *     on this boot's clock, not a regular file, not the service's own): the
 *     whole window counts as spent now, and the file is written so again:
 *     for 24 hours only changes with consent and small corrections are made;
 *   - a folder or file that cannot be read or written at all: the window is
 *     taken as spent, and nothing counted is changed until it can be. */
#ifndef BW_PRIVD_BUDGET_H
#define BW_PRIVD_BUDGET_H

#include "rules/clock_rules.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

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
    int64_t change_usec;
    uint64_t moved_usec;
    uint64_t returned_usec;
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

/* As root, before the service becomes its own user: makes STATE_FOLDER if
 * missing and gives the folder and the budget file, where root holds them
 * (an earlier install ran as root), to `uid`. 0 or -errno. */
int budget_give_folder(uid_t uid, gid_t gid);

/* Reads the file in `dirfd`, keeping the entries still inside the window. */
enum budget_state budget_load(int dirfd, const struct budget_clock *now, struct budget *b, char *why,
                              size_t why_size);
/* The changes within the last 24 hours, as the rule book reads them. */
struct bw_window budget_window(const struct budget *b, const struct budget_clock *now);
/* A change made, as the rule book counted it. */
void budget_add(struct budget *b, const struct budget_clock *now, int64_t change_usec,
                const struct bw_verdict *counted);
/* Counts the whole window as spent at `now` (a fault). */
void budget_spend_all(struct budget *b, const struct budget_clock *now);
/* Replaces the file in one rename, after the new one reached the disk.
 * 0, or -errno of the step that failed. */
int budget_save(int dirfd, const struct budget *b);

#endif

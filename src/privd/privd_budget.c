/*
 * Holds the recent clock changes in an array, oldest first, and keeps them in a small text file
 * between runs. One budget_clock reading stamps new entries and ages old ones, and the descriptor
 * from budget_open_folder serves both budget_load and budget_save. A load drops entries that have
 * left the window, budget_window sums the rest, and budget_add appends a change in memory only, so
 * a save must follow for it to last. When a load fails, the budget comes back filled by
 * budget_spend_all instead of empty.
 */
#define _GNU_SOURCE
#include "privd_budget.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The three headers have the same length, so budget_load can skip strlen(HEADER) bytes whichever
   version it found. */
#define HEADER "bellwarden-privd budget 3\n"
#define HEADER_2 "bellwarden-privd budget 2\n"
#define HEADER_1 "bellwarden-privd budget 1\n"
/* Far more than BUDGET_MAX_ENTRIES lines can take. */
#define MAX_FILE_BYTES (256 * 1024)

int budget_clock_now(struct budget_clock *now)
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    now->boottime_usec = (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
    clock_gettime(CLOCK_REALTIME, &ts);
    now->realtime_usec = (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;

    int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    char text[64];
    ssize_t n = read(fd, text, sizeof text - 1);
    /* Kept before close(), which may overwrite errno. */
    int e = errno;
    close(fd);
    if (n < 0)
        return -e;
    /* Copies the hex digits and skips the dashes: 36 characters of UUID text give 32 digits. The
       bound on k leaves the last of the 33 bytes for the terminator, and fewer than 32 digits is
       -EIO. */
    unsigned k = 0;
    for (ssize_t i = 0; i < n && k < 32; i++) {
        char c = text[i];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
            now->boot_id[k++] = c;
        else if (c != '-')
            break;
    }
    now->boot_id[k] = '\0';
    return k == 32 ? 0 : -EIO;
}

int budget_open_folder(void)
{
    /* Always this folder, whatever the environment says: the unit's
     * StateDirectory= makes it under systemd, the service itself elsewhere.
     * Tests put a private /var/lib in their own mount namespace. */
    const char *dir = STATE_FOLDER;
    if (mkdir(dir, 0700) != 0 && errno != EEXIST)
        return -errno;
    /* The checks below run on the opened descriptor, not the path, so the folder checked is the
       very one the caller gets. */
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    struct stat st;
    /* Write permission for group or others refuses the folder: mode 0755 passes, 0775 leaves 0020
       and does not. */
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 0022) != 0) {
        close(fd);
        return -EPERM;
    }
    return fd;
}

int budget_give_folder(uid_t uid, gid_t gid)
{
    if (mkdir(STATE_FOLDER, 0700) != 0 && errno != EEXIST)
        return -errno;
    int fd = open(STATE_FOLDER, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    /* A folder that root does not own is left as it is and is no error, so running this again does
       no harm. The budget file is still looked at in that case, and a missing one leaves r at 0. */
    struct stat st;
    int r = 0;
    if (fstat(fd, &st) != 0)
        r = -errno;
    else if (st.st_uid == 0 && (fchown(fd, uid, gid) != 0 || fchmod(fd, 0700) != 0))
        r = -errno;
    /* The file an install that ran as root wrote; nothing but a regular
     * file of root's is taken over (anything else reads as not written by
     * the service, and counts the allowance as spent). */
    int file = r == 0 ? openat(fd, BUDGET_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (file >= 0 && fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
        fchown(file, uid, gid) != 0)
        r = -errno;
    if (file >= 0)
        close(file);
    close(fd);
    return r;
}

static int64_t age_of(const struct budget_entry *e, const struct budget_clock *now)
{
    /* The unsigned difference cannot wrap for loaded entries, since budget_load rejects a
       same-boot stamp later than the clock. An entry from another boot whose stamp lies ahead of
       the real-time clock gets age 0 and so still counts. */
    if (strcmp(e->boot_id, now->boot_id) == 0)
        return (int64_t)(now->boottime_usec - e->boottime_usec);
    int64_t age = now->realtime_usec - e->realtime_usec;
    return age > 0 ? age : 0;
}

static int inside_window(const struct budget_entry *e, const struct budget_clock *now)
{
    /* An entry exactly one window old is already outside. */
    return age_of(e, now) < BW_ALLOWANCE_WINDOW_USEC;
}

/* One line of the file of `version` 1 (a size and no sign), 2 (no returns)
 * or 3. */
static int parse_line(const char *line, int version, struct budget_entry *e)
{
    char boot[40];
    unsigned long long boottime, moved, returned = 0;
    long long realtime, change = 0;
    /* %n is not counted in sscanf's result, hence 4, 5 and 6 for the three forms. It records where
       parsing stopped, and requiring the end of the line there rejects trailing text. */
    int used = 0, fields;
    if (version == 1)
        fields = sscanf(line, "%39s %llu %lld %llu%n", boot, &boottime, &realtime, &moved, &used) == 4;
    else if (version == 2)
        fields = sscanf(line, "%39s %llu %lld %lld %llu%n", boot, &boottime, &realtime, &change, &moved,
                        &used) == 5;
    else
        fields = sscanf(line, "%39s %llu %lld %lld %llu %llu%n", boot, &boottime, &realtime, &change,
                        &moved, &returned, &used) == 6;
    /* What a change was counted as covers its size, but for the small
     * corrections, which count as neither: they start and end near the
     * reference, so even merged they add up to less than twice the
     * displacement limit. */
    const unsigned long long most = (unsigned long long)BW_ALLOWANCE_WINDOW_USEC * 1000;
    /* The cap on both counts keeps their sum far from overflow. In version 2 a change of -5 with 5
       moved passes, while with 4 moved it is refused, as 5 > 4; version 1 leaves the change at 0,
       which passes. The length check also makes the 33-byte copy below exact. */
    if (!fields || line[used] != '\0' || strlen(boot) != 32 || strspn(boot, "0123456789abcdef") != 32 ||
        moved > most || returned > most ||
        bw_magnitude(change) >
            moved + returned + (version == 3 ? 2 * (uint64_t)BW_DISPLACEMENT_LIMIT_USEC : 0))
        return -1;
    memcpy(e->boot_id, boot, 33);
    e->boottime_usec = boottime;
    e->realtime_usec = realtime;
    e->change_usec = change;
    e->moved_usec = moved;
    e->returned_usec = returned;
    return 0;
}

static enum budget_state corrupt(struct budget *b, const struct budget_clock *now, char *why, size_t size,
                                 const char *what)
{
    /* Only the budget in memory is replaced here; writing it back is left to the caller, who
       learns of it from BUDGET_CORRUPT. */
    snprintf(why, size, "%s", what);
    budget_spend_all(b, now);
    return BUDGET_CORRUPT;
}

enum budget_state budget_load(int dirfd, const struct budget_clock *now, struct budget *b, char *why,
                              size_t why_size)
{
    /* Cleared first, so that the return for a missing file hands back an empty budget and an empty
       reason. */
    b->count = 0;
    why[0] = '\0';
    /* O_NOFOLLOW turns a symbolic link into ELOOP, reported apart below. O_NONBLOCK keeps a FIFO
       of this name from blocking the open; S_ISREG then refuses it. */
    int fd = openat(dirfd, BUDGET_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return BUDGET_OK;
    if (fd < 0 && errno == ELOOP)
        return corrupt(b, now, why, why_size, "the file is a symbolic link");
    if (fd < 0) {
        snprintf(why, why_size, "cannot open it: %s", strerror(errno));
        budget_spend_all(b, now);
        return BUDGET_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size > MAX_FILE_BYTES) {
        close(fd);
        return corrupt(b, now, why, why_size, "not a small regular file of the service's own");
    }
    char *text = malloc((size_t)st.st_size + 1);
    size_t have = 0;
    /* Short reads go on where they stopped. An error or an early end leaves `have` below the size,
       which is reported as BUDGET_FAILED, not as corrupt contents. */
    while (text != NULL && have < (size_t)st.st_size) {
        ssize_t n = read(fd, text + have, (size_t)st.st_size - have);
        if (n <= 0)
            break;
        have += (size_t)n;
    }
    close(fd);
    if (text == NULL || have != (size_t)st.st_size) {
        free(text);
        snprintf(why, why_size, "cannot read it");
        budget_spend_all(b, now);
        return BUDGET_FAILED;
    }
    text[have] = '\0';
    int version = strncmp(text, HEADER, strlen(HEADER)) == 0 ? 3
        : strncmp(text, HEADER_2, strlen(HEADER_2)) == 0     ? 2
        : strncmp(text, HEADER_1, strlen(HEADER_1)) == 0     ? 1
                                                             : 0;
    /* The loop below relies on these checks: a final newline means strchr always finds one, and no
       embedded NUL means no entries are hidden behind it. An empty file has no header and ends
       here too. */
    if (version == 0 || (have > 0 && text[have - 1] != '\n') || strlen(text) != have) {
        free(text);
        return corrupt(b, now, why, why_size, "no valid header, or a line cut short");
    }
    for (char *line = text + strlen(HEADER), *end; *line != '\0'; line = end + 1) {
        end = strchr(line, '\n');
        *end = '\0';
        struct budget_entry e;
        /* Once 1024 live entries are held, any further line makes the file corrupt; budget_save
           writes no more than that. */
        if (parse_line(line, version, &e) != 0 || b->count == BUDGET_MAX_ENTRIES) {
            free(text);
            return corrupt(b, now, why, why_size, "an unreadable entry");
        }
        /* From this boot but later than its clock: not something we wrote. */
        if (strcmp(e.boot_id, now->boot_id) == 0 && e.boottime_usec > now->boottime_usec) {
            free(text);
            return corrupt(b, now, why, why_size, "an entry from the future");
        }
        /* Expired entries are left out here and so vanish from the file at the next save. */
        if (inside_window(&e, now))
            b->entries[b->count++] = e;
    }
    free(text);
    return BUDGET_OK;
}

struct bw_window budget_window(const struct budget *b, const struct budget_clock *now)
{
    struct bw_window w = {0, 0, 0};
    for (unsigned i = 0; i < b->count; i++) {
        /* Checked again because entries may have expired since they were loaded or added. */
        if (inside_window(&b->entries[i], now))
            bw_window_add(&w, b->entries[i].change_usec, b->entries[i].moved_usec,
                          b->entries[i].returned_usec);
    }
    return w;
}

static void add_entry(struct budget *b, const struct budget_clock *now, int64_t change, uint64_t moved,
                      uint64_t returned)
{
    if (b->count == BUDGET_MAX_ENTRIES) {
        /* Entries are in the order they were made: fold the oldest into the
         * next, which keeps the newer stamps and so the longer life. */
        b->entries[1].change_usec += b->entries[0].change_usec;
        /* Signed changes may cancel in a merge, +3 s and -2 s making +1 s, but these two counts
           only add up. */
        b->entries[1].moved_usec += b->entries[0].moved_usec;
        b->entries[1].returned_usec += b->entries[0].returned_usec;
        memmove(&b->entries[0], &b->entries[1], (BUDGET_MAX_ENTRIES - 1) * sizeof b->entries[0]);
        b->count--;
    }
    struct budget_entry *e = &b->entries[b->count++];
    memcpy(e->boot_id, now->boot_id, sizeof e->boot_id);
    e->boottime_usec = now->boottime_usec;
    e->realtime_usec = now->realtime_usec;
    e->change_usec = change;
    e->moved_usec = moved;
    e->returned_usec = returned;
}

void budget_add(struct budget *b, const struct budget_clock *now, int64_t change_usec,
                const struct bw_verdict *counted)
{
    /* The signed change is stored beside the verdict's counts because neither count tells its
       direction. */
    add_entry(b, now, change_usec, counted->moved_usec, counted->returned_usec);
}

void budget_spend_all(struct budget *b, const struct budget_clock *now)
{
    /* One entry stamped now replaces all others, so the whole spent window expires at once, one
       window later. */
    struct bw_window spent = bw_window_spent();
    b->count = 0;
    add_entry(b, now, spent.net_usec, spent.moved_usec, spent.returned_usec);
}

/* 0 or -errno; a write that takes nothing reads as ENOSPC. */
static int write_all(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return -errno;
        if (w == 0)
            return -ENOSPC;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int budget_save(int dirfd, const struct budget *b)
{
    static const char temp[] = BUDGET_FILE ".new";
    /* A line takes at most 32 digits of boot id, five numbers of up to 20 characters, five spaces
       and a newline: 138 bytes. With 140 for each, snprintf never truncates and len stays below
       size. */
    size_t size = strlen(HEADER) + (size_t)b->count * 140 + 1, len = 0;
    char *text = malloc(size);
    if (text == NULL)
        return -ENOMEM;
    len = (size_t)snprintf(text, size, "%s", HEADER);
    for (unsigned i = 0; i < b->count; i++) {
        const struct budget_entry *e = &b->entries[i];
        len += (size_t)snprintf(text + len, size - len, "%s %llu %lld %lld %llu %llu\n", e->boot_id,
                                (unsigned long long)e->boottime_usec, (long long)e->realtime_usec,
                                (long long)e->change_usec, (unsigned long long)e->moved_usec,
                                (unsigned long long)e->returned_usec);
    }
    (void)unlinkat(dirfd, temp, 0); /* a leftover of an interrupted save */
    int r = 0;
    /* O_EXCL insists on a new file, which is why a leftover must be unlinked first. */
    int fd = openat(dirfd, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        r = -errno;
    if (r == 0)
        r = write_all(fd, text, len);
    /* The data must reach the disk before the rename; otherwise a crash could leave the real name
       on an incomplete file. */
    if (r == 0 && fsync(fd) != 0)
        r = -errno;
    /* The descriptor is closed whatever happened, but its error counts only if no earlier step
       failed. */
    if (fd >= 0 && close(fd) != 0 && r == 0)
        r = -errno;
    if (r == 0 && renameat(dirfd, temp, dirfd, BUDGET_FILE) != 0)
        r = -errno;
    /* Syncing the folder makes the rename itself last. Its result is ignored, as the new file is
       already in place; after a failure the old file stays and the temporary one goes. */
    if (r == 0)
        (void)fsync(dirfd);
    else if (fd >= 0)
        (void)unlinkat(dirfd, temp, 0);
    free(text);
    return r;
}

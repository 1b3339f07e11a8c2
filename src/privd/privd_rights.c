/*
 * Takes a process from root to an ordinary user holding a few capabilities. The bounding set is
 * cut first, since that needs CAP_SETPCAP. The user switch carries over only the permitted set,
 * because the kernel clears the effective one when the uids leave 0; drop_privileges then trims
 * permitted and raises effective from it.
 */
#define _GNU_SOURCE
#include "privd_rights.h"

#include "privd_budget.h"

#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int limit_bounding_set(uint64_t keep)
{
    for (unsigned cap = 0; cap < 64; cap++) {
        int r = prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (r < 0)
            break; /* past the last capability this kernel knows */
        if (r == 1 && !(keep & (UINT64_C(1) << cap)) && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return -1;
    }
    return 0;
}

int drop_privileges(uint64_t keep)
{
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return -1;
    struct __user_cap_header_struct h = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct d[2];
    if (syscall(SYS_capget, &h, d) != 0)
        return -1;
    /* Version 3 splits the 64 bits into two words: capability 33 is bit 1 of d[1]. */
    for (int i = 0; i < 2; i++) {
        uint32_t k = (uint32_t)(keep >> (32 * i));
        d[i].permitted &= k;
        d[i].effective = d[i].permitted;
        d[i].inheritable = 0;
    }
    if (syscall(SYS_capset, &h, d) != 0)
        return -1;
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

int become_service_user(const char **why)
{
    if (geteuid() != 0)
        return 0;
    /* Cleared so that a lookup error can be told from a user who simply does not exist. */
    errno = 0;
    struct passwd *pw = getpwnam(SERVICE_USER);
    if (pw == NULL || pw->pw_uid == 0) {
        *why = "no system user " SERVICE_USER " (the install makes it)";
        return errno != 0 ? -errno : -ENOENT;
    }
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    int r = budget_give_folder(uid, gid);
    if (r != 0) {
        *why = "giving the state folder " STATE_FOLDER " to " SERVICE_USER;
        return r;
    }
    *why = "becoming the user " SERVICE_USER;
    /* Groups go before the uid: once setresuid has emptied the effective set, setgroups and
       setresgid would be refused. */
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, NULL) != 0 ||
        setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0 ||
        prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        return -errno;
    /* No way back: a uid 0 anywhere would hand root's file rights on. */
    uid_t ru, eu, su;
    if (getresuid(&ru, &eu, &su) != 0 || ru == 0 || eu == 0 || su == 0)
        return -EPERM;
    return 0;
}

/*
 * Measures the process's descriptor limit and current use, and splits off the share that
 * connections may hold.
 */
#include "net/DescriptorBudget.h"

#include <algorithm>
#include <dirent.h>
#include <sys/resource.h>

namespace bw {

int DescriptorBudget(int limit, int open, int held)
{
    // With limit 1024, open 50 and held 20, others is 30 and the budget 1024 - 30 - 64 = 930.
    const int others = open < 0 ? 0 : std::max(0, open - held);
    return std::max(kMinDescriptorBudget, limit - others - kDescriptorReserve);
}

int RaiseDescriptorLimit()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    // Capped because RLIM_INFINITY does not fit an int.
    return lim.rlim_cur > rlim_t(1 << 30) ? 1 << 30 : int(lim.rlim_cur);
}

int OpenDescriptorCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent *e = ::readdir(dir)) {
        // The "." and ".." entries are not descriptors.
        if (e->d_name[0] != '.')
            ++n;
    }
    ::closedir(dir);
    return n - 1; // the directory's own descriptor
}

} // namespace bw

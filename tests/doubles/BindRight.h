#pragma once
#include <QFile>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bw::test {

// Clears CAP_NET_BIND_SERVICE from the effective set; true when this
// process cannot bind ports below the unprivileged start afterwards.
inline bool DropBindRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    syscall(SYS_capget, &header, data);
    return (data[0].effective & (1u << CAP_NET_BIND_SERVICE)) == 0;
}

// The lowest port an ordinary user may bind.
inline int UnprivilegedPortStart()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}

} // namespace bw::test

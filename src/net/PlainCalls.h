#pragma once
// The system calls a serving thread makes for every connection or datagram,
// made without the C library's cancellation wrapper. In a process with more
// than one thread every call that may block (accept, send, recv, close,
// epoll_wait) otherwise switches thread cancellation on and off around
// itself, which costs more than the rest of the call's user-space work; the
// serving threads are never cancelled. Each returns what the call returns
// and sets errno on failure, as the library's own functions do.
#include <cstddef>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace bw::plain {

inline int Accept(int fd, int flags)
{
    return int(::syscall(SYS_accept4, fd, nullptr, nullptr, flags));
}
inline ssize_t Send(int fd, const void *data, std::size_t length, int flags)
{
    return ::syscall(SYS_sendto, fd, data, length, flags, nullptr, 0);
}
inline ssize_t Recv(int fd, void *data, std::size_t length, int flags)
{
    return ::syscall(SYS_recvfrom, fd, data, length, flags, nullptr, nullptr);
}
inline int Close(int fd)
{
    return int(::syscall(SYS_close, fd));
}
inline int Wait(int epollFd, epoll_event *events, int count, int timeoutMs)
{
    return int(::syscall(SYS_epoll_pwait, epollFd, events, count, timeoutMs, nullptr, 0));
}
inline int RecvBatch(int fd, mmsghdr *messages, unsigned count, int flags)
{
    return int(::syscall(SYS_recvmmsg, fd, messages, count, flags, nullptr));
}
inline int SendBatch(int fd, mmsghdr *messages, unsigned count, int flags)
{
    return int(::syscall(SYS_sendmmsg, fd, messages, count, flags));
}

} // namespace bw::plain

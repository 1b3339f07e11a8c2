#pragma once
// One open file descriptor with one owner: closed when the owner goes, on
// every path out, error paths included. Move-only.
#include "core/SysError.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace bw {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int Get() const noexcept { return fd_; }
    bool IsValid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int Release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor now and says how that went (0 or the errno), for
    // callers to whom a failed close means lost data; empty afterwards.
    int Close() noexcept
    {
        const int fd = Release();
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void Reset(int fd = -1) noexcept
    {
        const int old = fd_;
        fd_ = fd;
        if (old >= 0)
            ::close(old);
    }

private:
    int fd_ = -1;
};

// A descriptor handed over, or why there is none: exactly one of the two.
class FdOrError {
public:
    FdOrError(UniqueFd fd) noexcept : fd_(std::move(fd))
    {
        if (!fd_)
            error_ = {EBADF, SysOrigin::None};
    }
    FdOrError(SysError error) noexcept : error_(error)
    {
        if (!error_)
            error_.code = EBADF;
    }

    bool HasFd() const noexcept { return fd_.IsValid(); }
    const SysError &Error() const noexcept { return error_; }
    UniqueFd TakeFd() noexcept { return std::move(fd_); }

private:
    UniqueFd fd_;
    SysError error_;
};

} // namespace bw

#pragma once
// How a failed system call crosses into the program: the errno it left and
// the act that failed, kept unchanged up to where the user is told, so that
// "the port is in use" and "not permitted" can still be told apart there.
#include <cerrno>
#include <string>
#include <system_error>

namespace bw {

struct SysError {
    int code = 0;              // errno; 0: no failure
    const char *act = nullptr; // the call that failed ("bind", "listen", ...), static text

    // The errno the last call left, for the act named.
    static SysError Last(const char *what) { return {errno, what}; }
    // A result handed over as -errno (descriptor-or-error returns).
    static SysError FromNegative(int negated, const char *what) { return {-negated, what}; }

    explicit operator bool() const { return code != 0; }
    std::error_code ErrorCode() const { return {code, std::generic_category()}; }
    // "bind: Address already in use"; empty when there was no failure.
    std::string Describe() const
    {
        if (code == 0)
            return {};
        const std::string text = ErrorCode().message();
        return act ? std::string(act) + ": " + text : text;
    }
};

} // namespace bw

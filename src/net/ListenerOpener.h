#pragma once
// Opens the daytime listener's socket: bound here on every address, or, when
// the system refuses this user the port, asked of the port opener, whose
// answer may come much later (a password prompt). The one place that knows
// whether such an answer is still awaited.
#include "core/UniqueFd.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class PortOpener;

class ListenerOpener {
public:
    // An answer that came after Open returned Opening: a listening socket
    // or why there is none. Not called for an answer after Cancel.
    using Answered = std::function<void(FdOrError)>;

    explicit ListenerOpener(Answered answered);
    ~ListenerOpener();
    ListenerOpener(const ListenerOpener &) = delete;
    ListenerOpener &operator=(const ListenerOpener &) = delete;

    void SetPortOpener(PortOpener *opener) { opener_ = opener; }

    // A non-blocking listening socket on `port` with `backlog`, or why there
    // is none; nullopt while the port opener's answer is awaited. When the
    // bind is refused (EACCES, EPERM) and a port opener is set, it is asked.
    // Open while opening asks nobody again: the request under way stands,
    // and so does one from before a Cancel.
    std::optional<FdOrError> Open(quint16 port, int backlog);
    // The answer still to come is not wanted (a descriptor it brings is closed).
    void Cancel() { wanted_ = false; }
    bool IsOpening() const { return wanted_; }

private:
    void OnAnswer(FdOrError answer);

    Answered answered_;
    PortOpener *opener_ = nullptr;
    int backlog_ = 0;
    bool asked_ = false;  // the port opener has a request of ours under way
    bool wanted_ = false; // and its answer is still wanted
    // Inside the port opener's call: an answer now is Open's own result.
    bool asking_ = false;
    std::unique_ptr<FdOrError> immediate_;
    std::shared_ptr<ListenerOpener *> self_; // lets a late answer find us, or not
};

} // namespace bw

#pragma once
#include <QString>

namespace bw {

// The daytime listener as the main window's Start/Stop button sees it.
class ListenerSwitch {
public:
    virtual ~ListenerSwitch() = default;
    // Listening, or waiting for the port opener's answer.
    virtual bool IsOn() const = 0;
    // Listens again; true when listening now. A failure, or the port
    // opener's answer later, comes back as a change of the listener's state.
    virtual bool Listen() = 0;
    // Stops listening; while the port is still being opened, its answer is dropped.
    virtual void Stop() = 0;
    // Why the last listen failed, in the words of the failure box.
    virtual QString FailureText() const = 0;
};

} // namespace bw

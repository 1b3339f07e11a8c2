#pragma once
// The server side of the socket layer: one listener and the connections it
// accepts, served on a thread of its own (ServeThread) that blocks in one
// epoll_wait. Each connection is answered where it is accepted: the reply
// written, the sending side shut down, and what the client still sends read
// and dropped until it closes.
//
// The listener is dual-stack: one IPv6 socket on [::] that also takes IPv4
// clients (they show as ::ffff:a.b.c.d), or IPv4 alone where the kernel has
// no IPv6.
//
// Connections are plain descriptors, keyed by their number (DrainList), not
// objects of their own: a busy daytime server accepts tens of thousands of
// connections a second, and anything per connection beyond the system calls
// would cost more than the reply.
#include "core/MonotonicClock.h"
#include "core/SysError.h"
#include "core/UniqueFd.h"
#include "net/DrainList.h"
#include "net/ListenerOpener.h"
#include "net/ServeThread.h"

#include <QtGlobal>

#include <functional>

namespace bw {

// What connections may take. The program runs with these; tests pass
// smaller ones to reach the limits with a few clients.
struct ServerLimits {
    // How long a closed connection may still wait for its client to close
    // (its sent data read and dropped) before it is cut off. A reply is one
    // short line: a client that has not closed by then is not going to.
    int lingerMs = 1500;
    // The descriptor limit the budget is taken from; 0: RLIMIT_NOFILE.
    int descriptors = 0;
};

class ServerSockets final : private ServeThread::Served {
public:
    // What each connection is sent. Called on the serving thread.
    class Reply {
    public:
        static constexpr int kCapacity = 64;
        // Writes the reply into `buffer` (room for kCapacity bytes) and
        // returns its length.
        virtual int Write(char *buffer) = 0;

    protected:
        ~Reply() = default;
    };
    // The port opener answered a Listen that was waiting for it: listening
    // (no failure) or what failed. Not called for an answer that came after
    // CloseListener. On the owner's thread.
    using Opened = std::function<void(SysError error)>;

    // `monotonic` times the linger; it is read on the serving thread.
    // `reply` must outlive this.
    ServerSockets(Reply &reply, Opened opened, ServerLimits limits, MonotonicClock monotonic);
    ~ServerSockets();
    ServerSockets(const ServerSockets &) = delete;
    ServerSockets &operator=(const ServerSockets &) = delete;

    // Listener settings: those that change what happens.
    void SetLocalPort(quint16 port) { port_ = port; }
    void SetBacklog(int backlog) { backlog_ = backlog; }
    void SetPortOpener(PortOpener *opener) { opener_.SetPortOpener(opener); }

    // Listens, or says what failed; no failure either when listening or when
    // the port opener was asked. When the system refuses the bind (EACCES,
    // EPERM) and a port opener is set, it is asked: IsOpening() until
    // Opened reports its answer. A Listen while opening asks nobody again;
    // the request under way stands.
    SysError Listen();
    // Closes the listener (the serving thread has let go of it when this
    // returns); while opening, the answer still to come is dropped (a
    // descriptor it brings is closed). Connections still draining drain on.
    void CloseListener();
    bool IsListening() const { return listening_; }
    bool IsOpening() const { return opener_.IsOpening(); }
    // The port read back from the listener; the configured one when there
    // is no listener.
    quint16 LocalPort() const { return listening_ ? listenPort_ : port_; }

    // Descriptors held for connections: from the accept until the client
    // closes or the connection is cut off. Asks the serving thread.
    int HeldCount();
    // The most descriptors connections may hold: the limit less what the
    // rest of the program holds and a reserve for what it opens later (the
    // sync client's socket, the privileged channel, the display connection,
    // the settings file). Drains are ended oldest first to stay within it.
    // Asks the serving thread.
    int DescriptorBudget();

private:
    // The owner's thread.
    void OnOpened(FdOrError answer);
    SysError ServeListener(UniqueFd fd);

    // The serving thread.
    void Serve(const epoll_event *events, int count) override;
    void ArmTimer(int fd, long firstMs, long everyMs);
    bool AcceptBatch(); // true when it stopped at its limit
    void Answer(int fd, qint64 nowMs);
    void PauseAccepting();
    void UpdateBudget();
    void DrainReadable(int fd);
    void EndDrain(int fd, bool reset);
    void ExpireDrains();

    Reply &reply_;
    const Opened opened_;
    const ServerLimits limits_;
    const MonotonicClock monotonic_;

    // The owner's thread.
    ListenerOpener opener_;
    quint16 port_ = 13;
    int backlog_ = 4096;
    bool listening_ = false;
    quint16 listenPort_ = 0;
    SysError setupError_; // why the thread, or one of its timers, is missing

    // The serving thread.
    UniqueFd listenFd_;
    // Ticks while connections drain. A timer descriptor in the epoll set:
    // nothing else wakes the thread while nothing happens.
    UniqueFd lingerFd_;
    bool lingerArmed_ = false;
    UniqueFd pauseFd_; // ends a pause in accepting (out of descriptors)
    DrainList drains_;
    int budget_ = 1 << 30;
    qint64 wakeMs_ = -1; // the monotonic clock read once per wake-up, when needed; -1: not yet

    ServeThread thread_; // last: it goes first, before what it serves
};

} // namespace bw

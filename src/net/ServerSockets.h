#pragma once
// The server side of the socket layer: one listener and the connections it
// accepts, driven by Qt's event loop through a single epoll descriptor.
//
// The listener is dual-stack: one IPv6 socket on [::] that also takes IPv4
// clients (they show as ::ffff:a.b.c.d), or IPv4 alone where the kernel has
// no IPv6.
//
// Connections are plain descriptors in slots, not QObjects: a busy daytime
// server accepts tens of thousands of connections a second, and a QObject
// with its own notifier for each would cost more than the whole reply.
#include "core/MonotonicClock.h"
#include "core/SysError.h"
#include "core/UniqueFd.h"
#include "net/DirectSocketNotifier.h"
#include "net/DrainList.h"
#include "net/ListenerOpener.h"

#include <QObject>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class QTimer;

namespace bw {

// What the owner of a ServerSockets hears. Notifications come one at a time
// on the owning thread; a handler may call back into ServerSockets.
class ServerSocketEvents {
public:
    virtual ~ServerSocketEvents() = default;
    // The listener took a connection; `handle` is for Accept or Refuse.
    virtual void IncomingConnection(int handle) = 0;
    // The connection in `slot` can be written to. Raised once, right after
    // the accept, in the same turn of the event loop.
    virtual void ReadyToSend(int slot) = 0;
    // The client of the connection in `slot` has gone (found by a write).
    virtual void PeerClosed(int slot) = 0;
    // The port opener answered a Listen that was waiting for it: listening
    // (no failure) or what failed. Not raised for an answer that came after
    // CloseListener.
    virtual void ListenerOpened(SysError error) { (void)error; }
};

// What connections may take. The program runs with these; tests pass
// smaller ones to reach the limits with a few clients.
struct ServerLimits {
    // Slot numbers are 16-bit signed.
    static constexpr int MaxSlots = 32767;
    // The slots FreeSlot hands out; a connection that finds them all busy
    // is turned away.
    int slotLimit = MaxSlots;
    // How long a closed connection may still wait for its client to close
    // (its sent data read and dropped) before it is cut off. A reply is one
    // short line: a client that has not closed by then is not going to.
    int lingerMs = 1500;
    // The descriptor limit the budget is taken from; 0: RLIMIT_NOFILE.
    int descriptors = 0;
};

class ServerSockets final : public QObject {
    Q_OBJECT
public:
    // `monotonic` times the linger; unset: the machine's coarse clock, which
    // is read once per connection and costs less.
    explicit ServerSockets(ServerSocketEvents &events, ServerLimits limits = {},
                           MonotonicClock monotonic = {}, QObject *parent = nullptr);
    ~ServerSockets() override;

    // Listener settings: those that change what happens.
    void SetLocalPort(quint16 port) { port_ = port; }
    void SetBacklog(int backlog) { backlog_ = backlog; }
    void SetPortOpener(PortOpener *opener) { opener_.SetPortOpener(opener); }

    // Listens, or says what failed; no failure either when listening or when
    // the port opener was asked. When the system refuses the bind (EACCES,
    // EPERM) and a port opener is set, it is asked: IsOpening() until
    // ListenerOpened reports its answer. A Listen while opening asks nobody
    // again; the request under way stands.
    SysError Listen();
    // Closes the listener; while opening, the answer still to come is
    // dropped (a descriptor it brings is closed).
    void CloseListener();
    bool IsListening() const { return listenFd_.IsValid(); }
    bool IsOpening() const { return opener_.IsOpening(); }
    // The port read back from the listener; the configured one when there
    // is no listener to ask.
    quint16 LocalPort() const;

    // Connection slots, numbered from 1. A slot holds a socket object or not
    // (released); a socket object is connected or free.
    // The highest slot number in use so far; it never shrinks.
    int SlotCount() const { return conns_.empty() ? 0 : int(conns_.size()) - 1; }
    // The slot for the next connection: the lowest free one (released, or
    // holding a socket object that is not connected), else a new one after
    // SlotCount(); 0 when all the slots the limits allow are busy.
    int FreeSlot() const;
    void CreateSocket(int slot);
    void DestroySocket(int slot); // disconnects first
    bool HasSocket(int slot) const;
    bool IsConnected(int slot) const;

    // Binds the connection `handle` to the socket object in `slot`;
    // ReadyToSend(slot) follows. False (and the handle closed) on misuse.
    bool Accept(int slot, int handle);
    // Closes a handle that no slot takes, at once and without a reply.
    // A handle from IncomingConnection that the handler neither accepts nor
    // refuses is refused when the handler returns.
    void Refuse(int handle);
    // Reads what the client sent (at most `length` bytes); -1 when nothing.
    qint64 Read(int slot, char *data, qint64 length);
    // Writes on the connection; -1 on failure. A client that has gone is
    // reported by PeerClosed(slot) after the current handler returns.
    qint64 Write(int slot, const char *data, qint64 length);
    // True once a write on the connection in `slot` found the client gone.
    bool PeerGone(int slot) const;
    // Ends the connection in `slot`; the socket object stays, free. The
    // sending side is shut down and whatever the client still sends is read
    // and dropped until it closes (or the linger ends), so that the reply
    // already written is not destroyed by a reset.
    void Disconnect(int slot);

    // Connections that are closed but still wait for their client to close.
    int DrainingCount() const { return drains_.Count(); }
    // Descriptors held for connections: connected or draining.
    int HeldCount() const { return held_; }
    // The most descriptors connections may hold: the limit less what the
    // rest of the program holds and a reserve for what it opens later (the
    // sync client's socket, the privileged channel, the display connection,
    // the settings file). Drains are ended oldest first to stay within it.
    int DescriptorBudget() const { return budget_; }

private:
    struct Conn {
        UniqueFd fd;
        bool exists = false;
        bool peerGone = false;
        std::uint32_t generation = 0; // tells a stale notification from a current one
    };
    struct Pending {
        enum Kind : std::uint8_t { Send, Closed } kind;
        int slot;
        std::uint32_t generation;
    };

    using Notifier = DirectSocketNotifier<ServerSockets>;
    void OnReady();
    void OnOpened(FdOrError answer);
    SysError ServeListener(UniqueFd fd);
    void ArmLingerTimer(bool on);
    bool AcceptBatch(); // true when it stopped at its limit
    void PauseAccepting();
    void UpdateBudget();
    void Close(UniqueFd &fd); // a connection's descriptor
    void DeliverPending();
    void StartDrain(UniqueFd fd);
    void DrainReadable(int fd);
    void EndDrain(int fd, bool reset);
    void ExpireDrains();
    Conn *Slot(int slot);
    const Conn *Slot(int slot) const;

    qint64 NowMs() const;

    ServerSocketEvents &events_;
    const ServerLimits limits_;
    const MonotonicClock monotonic_;
    ListenerOpener opener_;
    quint16 port_ = 13;
    int backlog_ = 4096;

    UniqueFd epollFd_;
    SysError setupError_; // why the epoll or timer descriptor is missing
    UniqueFd listenFd_;
    // Ticks while connections drain. A timer descriptor in the epoll set,
    // not a QTimer: an active Qt timer makes every turn of the event loop
    // read the clock and arm a kernel timer for its wait.
    UniqueFd lingerFd_;
    bool lingerArmed_ = false;
    Notifier *notifier_ = nullptr;
    QTimer *acceptPause_ = nullptr;

    std::vector<Conn> conns_; // index = slot number
    std::vector<Pending> pending_;
    DrainList drains_;
    int held_ = 0;
    int budget_ = 1 << 30;
    UniqueFd incoming_; // the handle IncomingConnection is deciding on
    bool delivering_ = false;
    bool inBatch_ = false;
};

} // namespace bw

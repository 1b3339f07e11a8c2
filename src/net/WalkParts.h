#pragma once
// The pieces a synchronisation walk waits on: the name lookup, the
// connection and the timers. Each starts its work and reports later on the
// event loop, so nothing in a walk ever holds the loop. The program uses the
// Qt versions; tests drive their own.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace bw {

// Looks host names up.
class HostResolver {
public:
    using Done = std::function<void(const QList<QHostAddress> &addresses)>;
    virtual ~HostResolver() = default;
    // Starts looking `name` up; `done` gets its addresses in the resolver's
    // order, none when the name does not resolve. A new Lookup or Cancel
    // drops the answer of the one before.
    virtual void Lookup(const QString &name, Done done) = 0;
    virtual void Cancel() = 0;
};

// One TCP connection at a time to a numeric address.
class ClientConnection {
public:
    struct Events {
        std::function<void()> connected;   // the attempt succeeded
        std::function<void()> failed;      // the attempt failed: refused, unreachable, ...
        std::function<void()> dataArrived; // more bytes can be read
        std::function<void()> peerClosed;  // the peer ended a connected session
    };
    virtual ~ClientConnection() = default;
    // A connection's users follow one another: the next may set its events
    // from inside one of the last one's.
    virtual void SetEvents(Events events) = 0;
    // How a connection reports an event: on a copy, for that reason.
    static void Report(const std::function<void()> &event)
    {
        if (const std::function<void()> copy = event)
            copy();
    }
    // Starts connecting; any earlier connection is dropped first. Reports
    // through the events, never before it returns.
    virtual void ConnectTo(const QHostAddress &address, quint16 port) = 0;
    // Received bytes not yet read, a look at them, and taking them.
    virtual qint64 Available() const = 0;
    virtual QByteArray Peek(qint64 maxBytes) const = 0;
    virtual QByteArray Read(qint64 maxBytes) = 0;
    // Drops the connection or attempt at once, without reporting it.
    virtual void Abort() = 0;
    // How long ago, by the kernel's receive stamp, the first bytes came;
    // none when there is no such stamp (the reader's own reading stands).
    virtual std::optional<qint64> ArrivalAgeUsec() const { return std::nullopt; }
};

// A timer that fires once.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // (Re)starts the timer; `fire` runs once when it runs out.
    virtual void Start(int milliseconds, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// A timer that fires every interval until stopped.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    // (Re)starts the timer: `fire` runs each time an interval runs out.
    virtual void Start(int milliseconds, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
};

} // namespace bw

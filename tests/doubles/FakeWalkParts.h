#pragma once
#include "net/SyncClient.h"
#include "net/WalkParts.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace bw::test {

// A resolver the test answers by hand. Every lookup is kept, so a test can
// also answer one the walk has already given up (a late answer).
class FakeResolver final : public HostResolver {
public:
    struct Request {
        QString name;
        Done done;
    };
    void Lookup(const QString &name, Done done) override { requests << Request{name, std::move(done)}; }
    void Cancel() override { ++cancels; }
    void Answer(int request, const QList<QHostAddress> &addresses)
    {
        const Done done = requests.at(request).done; // a copy: the answer may start another lookup
        done(addresses);
    }
    void AnswerLast(const QList<QHostAddress> &addresses) { Answer(int(requests.size()) - 1, addresses); }
    QStringList Names() const
    {
        QStringList names;
        for (const Request &r : requests)
            names << r.name;
        return names;
    }
    QList<Request> requests;
    int cancels = 0;
};

// A connection the test accepts, refuses, feeds and closes by hand.
class FakeConnection final : public ClientConnection {
public:
    void SetEvents(Events events) override { events_ = std::move(events); }
    void ConnectTo(const QHostAddress &address, quint16 port) override
    {
        Abort();
        attempts << address;
        lastPort = port;
        connecting = true;
    }
    qint64 Available() const override { return buffer.size(); }
    QByteArray Peek(qint64 maxBytes) const override { return buffer.left(maxBytes); }
    QByteArray Read(qint64 maxBytes) override
    {
        const QByteArray taken = buffer.left(maxBytes);
        buffer.remove(0, taken.size());
        return taken;
    }
    void Abort() override
    {
        if (connecting || connected)
            ++aborts;
        connecting = connected = false;
        buffer.clear();
    }

    void Accept()
    {
        connecting = false;
        connected = true;
        events_.connected();
    }
    void Refuse()
    {
        connecting = false;
        events_.failed();
    }
    void Say(const QByteArray &bytes)
    {
        buffer += bytes;
        events_.dataArrived();
    }
    void Close()
    {
        connected = false;
        events_.peerClosed();
    }

    QList<QHostAddress> attempts;
    quint16 lastPort = 0;
    bool connecting = false;
    bool connected = false;
    QByteArray buffer;
    int aborts = 0;

private:
    Events events_;
};

// A timer that runs out only when the test says so.
class ManualTimer final : public OneShotTimer {
public:
    void Start(int milliseconds, std::function<void()> fire) override
    {
        interval = milliseconds;
        fire_ = std::move(fire);
        active = true;
        ++starts;
    }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    // Runs the timer out; false when it was not running.
    bool Fire()
    {
        if (!active)
            return false;
        active = false;
        const auto fire = fire_;
        fire();
        return true;
    }
    int interval = -1;
    int starts = 0;
    bool active = false;

private:
    std::function<void()> fire_;
};

// The parts, with the test's own view of each. The steady clock stands
// still until the test moves `steadyMs`.
struct FakeWalk {
    FakeResolver *resolver = new FakeResolver;
    FakeConnection *connection = new FakeConnection;
    ManualTimer *attempt = new ManualTimer;
    ManualTimer *reply = new ManualTimer;
    ManualTimer *polite = new ManualTimer;
    // The refinement's own connection and timers; refinement is off unless
    // the test asks for it with `refine`.
    FakeConnection *probe = new FakeConnection;
    ManualTimer *probeStart = new ManualTimer;
    ManualTimer *probeReply = new ManualTimer;
    std::optional<ProbeLimits> refine;
    // The timer that holds a queued walk back; the Qt one unless set.
    ManualTimer *queue = nullptr;
    qint64 steadyMs = 1000000;
    // How long the machine has slept: the clock that runs during sleep
    // reads steadyMs plus this.
    qint64 sleptMs = 0;
    // Hands the parts over (once) to the client that owns them; the walk
    // reads `steadyMs` for as long as this lives.
    SyncParts Parts()
    {
        SyncParts p;
        p.resolver.reset(resolver);
        p.connection.reset(connection);
        p.attemptTimer.reset(attempt);
        p.replyTimer.reset(reply);
        p.politeTimer.reset(polite);
        p.monotonic = MonotonicClock([this] { return steadyMs * 1000; });
        p.sinceBoot = MonotonicClock([this] { return (steadyMs + sleptMs) * 1000; });
        p.refinement.connection.reset(probe);
        p.refinement.startTimer.reset(probeStart);
        p.refinement.replyTimer.reset(probeReply);
        p.refine = refine;
        if (queue)
            p.queueTimer.reset(queue);
        return p;
    }
};

} // namespace bw::test

#pragma once
#include "net/SyncClient.h"
#include "net/WalkParts.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace bw::test {

// A resolver the test answers by hand. Every lookup is kept, so a test can
// also answer one the walk has already given up (a late answer): as the Qt
// one, it drops that answer.
class FakeResolver final : public HostResolver {
public:
    struct Request {
        QString name;
        Done done;
    };
    void Lookup(const QString &name, Done done) override
    {
        requests << Request{name, std::move(done)};
        current = int(requests.size()) - 1;
    }
    void Cancel() override
    {
        ++cancels;
        current = -1;
    }
    void Answer(int request, const QList<QHostAddress> &addresses)
    {
        if (request != current)
            return;
        current = -1;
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
    int current = -1; // the lookup whose answer is still wanted
};

// A connection the test accepts, refuses, feeds and closes by hand. As a
// socket, it reports nothing once aborted.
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
    std::optional<qint64> ArrivalAgeUsec() const override { return arrivalAge; }
    // What the kernel's stamp would say of the bytes said; none by default.
    std::optional<qint64> arrivalAge;

    void Accept()
    {
        if (!connecting)
            return;
        connecting = false;
        connected = true;
        Report(events_.connected);
    }
    void Refuse()
    {
        if (!connecting)
            return;
        connecting = false;
        Report(events_.failed);
    }
    void Say(const QByteArray &bytes)
    {
        if (!connecting && !connected)
            return;
        buffer += bytes;
        Report(events_.dataArrived);
    }
    void Close()
    {
        if (!connecting && !connected)
            return;
        connected = false;
        Report(events_.peerClosed);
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
// As a repeating timer, an interval runs out with Tick().
class ManualTimer final : public OneShotTimer, public RepeatingTimer {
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
    bool Fire() { return RunOut(false); }
    bool Tick() { return RunOut(true); }
    int interval = -1;
    int starts = 0;
    bool active = false;

private:
    bool RunOut(bool repeating)
    {
        if (!active)
            return false;
        active = repeating;
        const auto fire = fire_;
        fire();
        return true;
    }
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
    ManualTimer *tick = new ManualTimer; // the schedule's ticks
    // The timer that holds a queued walk back; the Qt one unless set.
    ManualTimer *queue = nullptr;
    qint64 steadyMs = 1000000;
    quint16 port = 13;
    // How long the machine has slept: the clock that runs during sleep
    // reads steadyMs plus this.
    qint64 sleptMs = 0;
    // Hands the parts over (once) to the client that owns them; the walk
    // reads `steadyMs` for as long as this lives.
    SyncParts Parts()
    {
        SyncParts p(MonotonicClock([this] { return steadyMs * 1000; }));
        p.resolver.reset(resolver);
        p.connection.reset(connection);
        p.attemptTimer.reset(attempt);
        p.replyTimer.reset(reply);
        p.politeTimer.reset(polite);
        p.tickTimer.reset(tick);
        p.probeConnection.reset(probe);
        p.probeStartTimer.reset(probeStart);
        p.probeReplyTimer.reset(probeReply);
        p.sinceBoot = MonotonicClock([this] { return (steadyMs + sleptMs) * 1000; });
        p.refine = refine;
        p.remotePort = port;
        if (queue)
            p.queueTimer.reset(queue);
        return p;
    }
};

} // namespace bw::test

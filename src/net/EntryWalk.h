#pragma once
#include "core/MonotonicClock.h"
#include "core/SyncHistory.h"
#include "net/DaytimeQuery.h"
#include "net/WalkParts.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

namespace bw {

// The walk over the server list, one entry after another, until one gives a
// readable reply. The list is the one the walk began with: a list saved
// during the walk is the next walk's. Each entry is looked up and connected
// to (every address the name has, in the resolver's order) within one bound;
// a server connected to less than 4 s ago is held back until then.
class EntryWalk {
public:
    struct Parts {
        std::unique_ptr<HostResolver> resolver;
        std::unique_ptr<ClientConnection> connection;
        std::unique_ptr<OneShotTimer> attemptTimer; // bounds one entry: lookup and connect
        std::unique_ptr<OneShotTimer> replyTimer;   // bounds the wait for the reply
        std::unique_ptr<OneShotTimer> politeTimer;  // holds an entry back
        MonotonicClock monotonic;
    };
    // An entry's readable reply.
    struct Answer {
        QString server; // as listed
        QHostAddress address;
        ClockSample sample;
    };
    struct Events {
        std::function<void(const QString &server)> entryStarted;
        std::function<void(const Answer &answer)> answered;
        std::function<void()> exhausted; // no entry is left
        // How long to wait before the entry's first connection (its
        // predicted tick), in milliseconds; none: at once.
        std::function<qint64(const QString &server)> firstWaitMs;
    };

    // No server is connected to twice within this.
    static constexpr int PoliteMs = 4000;

    // Any part left empty is the program's Qt one.
    EntryWalk(SystemClock &clock, Parts parts, Events events);

    // Starts at the first of `servers`.
    void Begin(const QStringList &servers, quint16 port, int timeoutMs);
    // Goes on with the next entry after an answer.
    void Next();
    void Stop();

    // A connection to `server` began now, made by someone else (refinement).
    void Asked(const QString &server);

    bool Running() const { return entry_ >= 0; }
    bool Reading() const { return query_.Reading(); }
    int Entry() const { return entry_; }
    const QList<TriedEntry> &Tried() const { return tried_; }

private:
    enum class Phase { Waiting, LookingUp, Connecting, Reading };
    void BeginEntry();
    void OnResolved(const QList<QHostAddress> &addresses);
    void TryNextAddress();
    void Connect();
    void OnAnswer(const DaytimeQuery::Result &result);
    void Failed(EntryFate fate);
    void StopContact();
    QString Key() const;

    Parts parts_;
    Events events_;
    DaytimeQuery query_;
    QStringList servers_;
    quint16 port_ = 13;
    int timeoutMs_ = 5000;
    int entry_ = -1;
    Phase phase_ = Phase::Waiting;
    quint64 lookup_ = 0; // the current lookup; an answer for another is stale
    QList<QHostAddress> addresses_;
    int address_ = 0;
    bool firstTimed_ = false; // the entry's first connect waited for its tick
    QList<TriedEntry> tried_;
    QHash<QString, qint64> lastAsked_; // entry (lower case) -> monotonic ms of its last connect
};

} // namespace bw

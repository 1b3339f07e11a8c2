#pragma once
#include "core/ProbePlan.h"
#include "core/SyncHistory.h"
#include "net/DaytimeQuery.h"
#include "net/ServerMemory.h"
#include "net/WalkParts.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace bw {

// One walk over the server list, one entry after another, until one gives a
// readable reply. Each entry is looked up and connected to (every address
// the name has, in the resolver's order) within one bound; a server
// connected to less than 4 s ago is held back until then.
class EntryWalk {
public:
    // Lent by the walk's owner, used only until the walk stops.
    struct Parts {
        HostResolver &resolver;
        ClientConnection &connection;
        OneShotTimer &attemptTimer; // bounds one entry: lookup and connect
        OneShotTimer &replyTimer;   // bounds the wait for the reply
        OneShotTimer &politeTimer;  // holds an entry back
    };
    // The list as the walk began: a list saved meanwhile is the next walk's.
    struct List {
        QStringList servers;
        quint16 port = 13;
        int timeoutMs = 5000;
        // How hard refinement may press a server: a server whose offset is
        // carried is then first asked at its predicted tick. None: at once.
        std::optional<ProbeLimits> refine;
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
    };

    EntryWalk(SystemClock &clock, Parts parts, ServerMemory &memory, List list, Events events);
    ~EntryWalk();
    EntryWalk(const EntryWalk &) = delete;
    EntryWalk &operator=(const EntryWalk &) = delete;

    // Starts at the first entry, or goes on with the next after an answer.
    void Next();
    // Lets the parts go; nothing more comes of this walk.
    void Stop();

    // Connected, and the reply still awaited.
    bool Reading() const { return query_.Reading(); }
    const QList<TriedEntry> &Tried() const { return tried_; }

private:
    enum class Phase { Waiting, LookingUp, Connecting, Reading, Stopped };
    void BeginEntry();
    void OnResolved(const QList<QHostAddress> &addresses);
    void TryNextAddress();
    void Connect();
    void OnAnswer(const DaytimeQuery::Result &result);
    void Failed(EntryFate fate);
    void StopContact();

    Parts parts_;
    ServerMemory &memory_;
    const List list_;
    Events events_;
    DaytimeQuery query_;
    int entry_ = -1;
    Phase phase_ = Phase::Waiting;
    QList<QHostAddress> addresses_;
    int address_ = 0;
    bool firstTimed_ = false; // the entry's first connect waited for its tick
    QList<TriedEntry> tried_;
};

} // namespace bw

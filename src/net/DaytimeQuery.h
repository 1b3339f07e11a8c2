#pragma once
#include "core/ClockPolicy.h"
#include "core/SyncHistory.h"
#include "core/SystemClock.h"
#include "net/WalkParts.h"

#include <QHostAddress>
#include <functional>

namespace bw {

// One daytime exchange: one connection to one address, one line read from
// it, and the local clock read just before the connection starts and when
// the reply's first bytes are seen. Both the walk and the refinement ask
// through it. The connection and the timer are lent: the query uses them
// only while it runs, and leaves them to the next user when it ends.
class DaytimeQuery {
public:
    struct Parts {
        ClientConnection &connection;
        OneShotTimer &replyTimer;
    };
    // What became of the exchange. `fate` is Answered with a reading in
    // `sample`; Refused when the connection could not be made; Mute, Closed
    // or Unreadable when it was made and gave no time; Unhealthy when the
    // server said its own time is wrong.
    struct Result {
        EntryFate fate = EntryFate::Silent;
        ClockSample sample;
    };
    using Done = std::function<void(const Result &result)>;

    // How long a reply may take; from the start of the connection, or from
    // when it is made (the caller bounds the connecting then).
    struct Wait {
        int ms = 5000;
        bool fromConnected = false;
    };

    DaytimeQuery(SystemClock &clock, Parts parts);
    ~DaytimeQuery();
    DaytimeQuery(const DaytimeQuery &) = delete;
    DaytimeQuery &operator=(const DaytimeQuery &) = delete;

    // Starts the exchange; `done` runs once, later, unless Stop() comes
    // first. `connected` (optional) runs when the connection is made.
    void Ask(const QHostAddress &address, quint16 port, Wait wait, Done done,
             std::function<void()> connected = {});
    void Stop();
    bool Running() const { return bool(done_); }
    // The connection is made and its line still awaited.
    bool Reading() const { return Running() && connected_; }
    // The local clock just before the connection started.
    qint64 SentUsec() const { return sample_.sentUsec; }

    // Replies longer than this are not daytime text; reading stops there.
    static constexpr int MaxReplyBytes = 256;

private:
    void OnConnected();
    void OnFailed();
    void OnDataArrived();
    void OnPeerClosed();
    void OnTimeout();
    void Read();
    void StampArrival();
    void End(EntryFate fate);
    void Release();

    SystemClock &clock_;
    Parts parts_;
    Wait wait_;
    Done done_;
    std::function<void()> connectedEvent_;
    bool connected_ = false;
    ClockSample sample_;
};

} // namespace bw

#pragma once
#include "core/ListenerState.h"
#include "core/MonotonicClock.h"
#include "core/SysError.h"
#include "core/SystemClock.h"
#include "net/PortOpener.h"

#include <QObject>
#include <QString>

namespace bw {

// The Daytime listener (port 13): its state, and what each connection gets.
// The connections are served on a thread of their own (ServerSockets); its
// state and the calls below belong to the thread that made it.
class DaytimeServer : public QObject {
    Q_OBJECT
public:
    // `clock` gives each reply its time and `monotonic` times the drains'
    // linger; both are read on the serving thread, so they must be safe to
    // read from there while this thread goes on.
    DaytimeServer(SystemClock &clock, MonotonicClock monotonic, QObject *parent = nullptr);
    ~DaytimeServer() override;

    // 13 unless a test injects another; 0 picks a free port.
    void SetPort(quint16 port);
    // Used when opening the port needs rights the program lacks; may be null.
    void SetPortOpener(PortOpener *opener);

    // Each of the three below ends in StateChanged with the state it leaves.
    // Server half of start-up with the flag true: apply the listener
    // settings and listen. True when listening. False either when the
    // listen failed (NotListening, ListenError() set), or when the port
    // needs rights and the port opener was asked: then the state is
    // Opening until the answer, which StateChanged reports too.
    bool Start();
    // Start/Stop's start: listen again with the settings already applied.
    bool Listen();
    // Start/Stop's stop: disconnect every connected slot, close the
    // listener; while opening, the opener's answer is dropped when it comes.
    void Stop();

    bool IsListening() const;
    bool IsOpening() const;
    // Why the last listen failed; no failure after a successful one, while
    // opening, and after a stop.
    SysError ListenError() const;
    // What a refusal of the port opener withheld (PortOpener::RefusalName).
    QString OpenerRefusal() const;
    quint16 LocalPort() const; // the listener's port read back (13, or the one picked)
    ListenerState State() const;

signals:
    // After every Start, Listen and Stop, and when the port opener answers
    // one: the state the listener is in now. NotListening with ListenError()
    // set is a failed listen; without, a stop.
    void StateChanged(bw::ListenerState state);

private:
    struct Impl;
    Impl *d_;
};

} // namespace bw

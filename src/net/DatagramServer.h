#pragma once
// Daytime over UDP: every datagram on the port is answered with one
// datagram holding the same text the TCP listener sends, and nothing more.
//
// The socket is dual-stack ([::] taking IPv4 too, or IPv4 alone without
// IPv6), non-blocking, and served on a thread of its own (ServeThread) that
// reads it in batches (recvmmsg) when it is readable; the replies of a batch
// go out together (sendmmsg). Nothing there ever waits: a reply the kernel
// cannot take at once is dropped, as UDP allows.
//
// Dropped without a word: datagrams from source ports below 1024 (two
// services answering each other would never stop), from no or a multicast
// address, those sent to a broadcast or multicast address (only a request
// to this host is answered), and whatever is over the rate limits
// (DatagramRateLimiter).
#include "core/DatagramRateLimiter.h"
#include "core/ListenerState.h"
#include "core/MonotonicClock.h"
#include "core/SysError.h"
#include "core/SystemClock.h"
#include "core/UniqueFd.h"
#include "net/ServeThread.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace bw {

class DatagramOpener;

struct DatagramCounts {
    std::uint64_t answered = 0;
    std::uint64_t refused =
        0; // from a port below 1024 or an address no reply may go to, or not sent to this host alone
    std::uint64_t limited = 0; // over a rate limit
    std::uint64_t unsent = 0;  // the kernel would not take the reply at once
};

class DatagramServer final : public QObject, private ServeThread::Served {
    Q_OBJECT
public:
    // `clock` gives each reply its time and `monotonic` is the rate limits'
    // clock; both are read on the serving thread.
    DatagramServer(SystemClock &clock, MonotonicClock monotonic, QObject *parent = nullptr);
    ~DatagramServer() override;

    // The port to serve; until set, Start does nothing (State stays
    // NotListening).
    // 0 picks a free one (tests).
    void SetPort(quint16 port) { port_ = port; }
    // Asked when the system refuses the bind; may be null.
    void SetOpener(DatagramOpener *opener) { opener_ = opener; }
    // New limits start from whole allowances.
    void SetLimits(const DatagramLimits &limits);

    // From NotListening with no failure: binds (or asks the opener) and
    // serves. True when serving now; false when it failed (NotListening with
    // Error() set) or the opener was asked (Opening). In any other state, and
    // after a failure until Stop, it changes nothing.
    bool Start();
    // Closes the socket; an opener's answer still to come is dropped.
    void Stop();
    // Serves on a socket opened elsewhere (a UDP socket, bound).
    void Serve(UniqueFd fd);

    ListenerState State() const { return state_; }
    // Why the socket could not be had; no failure while serving, opening or
    // after a Stop.
    SysError Error() const { return error_; }
    QString OpenerRefusal() const;
    quint16 LocalPort() const; // read back from the socket; the configured one without
    // What became of the datagrams so far (asks the serving thread).
    DatagramCounts Counts();

signals:
    // Every change of State(), and every failure.
    void StateChanged(bw::ListenerState state);

private:
    struct Batch;
    void SetState(ListenerState state);
    void Fail(SysError error);
    void OnOpened(std::uint64_t request, FdOrError opened);
    // The serving thread.
    void Serve(const epoll_event *events, int count) override;
    int Answer(int received); // builds the replies of a batch; their count
    // The rate limits' time, in the limiter's nanoseconds.
    std::uint64_t NowNs() const { return std::uint64_t(monotonic_.Usec()) * 1000; }

    SystemClock &clock_;
    const MonotonicClock monotonic_;
    // The owner's thread.
    std::optional<quint16> port_;
    DatagramOpener *opener_ = nullptr;
    ListenerState state_ = ListenerState::NotListening;
    SysError error_;
    quint16 servedPort_ = 0;    // read back from the socket served
    std::uint64_t request_ = 0; // the opener request whose answer is wanted
    // The serving thread.
    DatagramRateLimiter limiter_;
    UniqueFd fd_;
    std::unique_ptr<Batch> batch_;
    DatagramCounts counts_;
    ServeThread thread_; // last: it goes first, before what it serves
};

} // namespace bw

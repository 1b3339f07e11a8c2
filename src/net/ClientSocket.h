#pragma once
#include "WalkParts.h"
#include "core/UniqueFd.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <optional>

class QSocketNotifier;

namespace bw {

// The client connection of the synchronisation: a non-blocking TCP socket
// on the event loop. Connects without waiting, reports through the events,
// reads what arrived, and keeps the kernel's receive stamp of the first
// bytes (SO_TIMESTAMPNS), so that the reply's arrival does not depend on
// when the event loop got round to it.
class ClientSocket final : public QObject, public ClientConnection {
    Q_OBJECT
public:
    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    void SetEvents(Events events) override { events_ = std::move(events); }
    void ConnectTo(const QHostAddress &address, quint16 port) override;
    qint64 Available() const override { return received_.size(); }
    QByteArray Peek(qint64 maxBytes) const override;
    QByteArray Read(qint64 maxBytes) override;
    void Abort() override;
    std::optional<qint64> ArrivalAgeUsec() const override;

private:
    void Later(void (ClientSocket::*step)());
    void OnWritable();
    void OnReadable();
    void Connected();
    void Failed();
    void Closed();

    Events events_;
    UniqueFd fd_;
    QSocketNotifier *reader_ = nullptr;
    QSocketNotifier *writer_ = nullptr;
    QByteArray received_;
    // The kernel's wall-clock stamp of the first bytes, in microseconds
    // since 1970; none until they came, or when the kernel gave none.
    std::optional<qint64> firstStampUsec_;
    std::uint64_t attempt_ = 0; // tells a queued report of an earlier attempt
    bool connecting_ = false;
};

} // namespace bw

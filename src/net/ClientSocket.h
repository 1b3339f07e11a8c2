#pragma once
#include "WalkParts.h"

#include <QObject>

class QTcpSocket;

namespace bw {

// The client connection of the synchronisation over Qt's socket: connects
// without waiting, reports through the events, reads what arrived.
class ClientSocket final : public QObject, public ClientConnection {
    Q_OBJECT
public:
    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    void SetEvents(Events events) override { events_ = std::move(events); }
    void ConnectTo(const QHostAddress &address, quint16 port) override;
    qint64 Available() const override;
    QByteArray Peek(qint64 maxBytes) const override;
    QByteArray Read(qint64 maxBytes) override;
    void Abort() override;

private:
    QTcpSocket *socket_;
    Events events_;
    bool connecting_ = false;
    bool quiet_ = false; // an abort of our own is not reported
};

} // namespace bw

#include "ClientSocket.h"

#include <QTcpSocket>
#include <algorithm>

namespace bw {

ClientSocket::ClientSocket(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::connected, this, [this] {
        connecting_ = false;
        Report(events_.connected);
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
        // Errors of a connected session show as its end (disconnected).
        if (!connecting_ || quiet_)
            return;
        connecting_ = false;
        Report(events_.failed);
    });
    connect(socket_, &QTcpSocket::readyRead, this, [this] {
        if (!quiet_)
            Report(events_.dataArrived);
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (!quiet_)
            Report(events_.peerClosed);
    });
}

ClientSocket::~ClientSocket()
{
    events_ = {};
    Abort();
}

void ClientSocket::ConnectTo(const QHostAddress &address, quint16 port)
{
    Abort(); // stale state of an earlier contact must not leak into this one
    connecting_ = true;
    socket_->connectToHost(address, port, QIODevice::ReadWrite);
}

qint64 ClientSocket::Available() const
{
    return socket_->bytesAvailable();
}

QByteArray ClientSocket::Peek(qint64 maxBytes) const
{
    return socket_->peek(maxBytes);
}

QByteArray ClientSocket::Read(qint64 maxBytes)
{
    return socket_->read(std::max<qint64>(0, maxBytes));
}

void ClientSocket::Abort()
{
    // Nothing more is wanted from this peer: drop what is queued, close at once.
    connecting_ = false;
    quiet_ = true;
    socket_->abort();
    quiet_ = false;
}

} // namespace bw

#include "moc_ClientSocket.cpp"

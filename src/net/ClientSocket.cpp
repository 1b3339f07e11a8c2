#include "ClientSocket.h"

#include <QTcpSocket>
#include <algorithm>
#include <climits>
#include <cmath>

namespace bw {

ClientSocket::ClientSocket(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::readyRead, this,
            [this] { emit DataArrived(socket_->bytesAvailable()); });
    connect(socket_, &QTcpSocket::disconnected, this, &ClientSocket::PeerClosed);
    connect(&timer_, &QTimer::timeout, this, &ClientSocket::Timer);
}

ClientSocket::~ClientSocket() = default;

void ClientSocket::SetBufferSize(int bytes)
{
    bufferSize_ = std::max(1, bytes);
}

bool ClientSocket::Connect()
{
    // Stale state of an earlier contact must not leak into this one.
    socket_->abort();
    socket_->connectToHost(hostName_, remotePort_, QIODevice::ReadWrite,
                           QAbstractSocket::IPv4Protocol);
    if (blocking_ && socket_->state() != QAbstractSocket::ConnectedState &&
        !socket_->waitForConnected(std::max(0, timeout_)))
        socket_->abort();
    return Connected();
}

bool ClientSocket::Connected() const
{
    return socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 ClientSocket::Available() const
{
    return socket_->bytesAvailable();
}

QByteArray ClientSocket::Peek(qint64 maxBytes) const
{
    return socket_->peek(maxBytes);
}

void ClientSocket::Read(QByteArray &text, qint16 &length)
{
    const qint64 want = std::clamp<qint64>(length, 0, bufferSize_);
    text = socket_->read(want);
    length = static_cast<qint16>(text.size());
}

void ClientSocket::Disconnect()
{
    // Nothing more is wanted from this peer: drop what is queued, close at once.
    socket_->abort();
}

void ClientSocket::SetTimerInterval(double milliseconds)
{
    interval_ = milliseconds;
    if (!(milliseconds >= 1)) { // also NaN
        timer_.stop();
        return;
    }
    timer_.start(int(std::min(std::floor(milliseconds), double(INT_MAX))));
}

} // namespace bw

#include "moc_ClientSocket.cpp"

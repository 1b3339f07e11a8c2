#include "ClientSocket.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace bw {

namespace {

// The first IPv4 address of `name`, or nothing when the name does not resolve
// within `deadline`. Qt's own blocking connect looks names up without any
// bound, so one slow name server would hold the whole walk; a lookup that
// overruns is left to finish on its own thread and its answer is dropped.
std::optional<QHostAddress> ResolveIPv4(const QString &name, const QDeadlineTimer &deadline)
{
    QHostAddress literal;
    if (literal.setAddress(name))
        return literal.protocol() == QAbstractSocket::IPv4Protocol ? std::optional(literal)
                                                                    : std::nullopt;
    const QByteArray host = QUrl::toAce(name);
    if (host.isEmpty() || host.contains('\0'))
        return std::nullopt;

    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<quint32> address;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *result = nullptr;
        std::optional<quint32> address;
        if (getaddrinfo(host.constData(), nullptr, &hints, &result) == 0 && result) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(result->ai_addr);
            address = ntohl(in->sin_addr.s_addr);
            freeaddrinfo(result);
        }
        const std::lock_guard lock(lookup->mutex);
        lookup->address = address;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    lookup->done.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                          [&] { return lookup->finished; });
    if (!lookup->finished || !lookup->address)
        return std::nullopt;
    return QHostAddress(*lookup->address);
}

} // namespace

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
    if (!blocking_) {
        socket_->connectToHost(hostName_, remotePort_, QIODevice::ReadWrite,
                               QAbstractSocket::IPv4Protocol);
        return Connected();
    }
    // The timeout bounds the whole attempt, the name lookup included.
    const QDeadlineTimer deadline(std::max(0, timeout_));
    const std::optional<QHostAddress> address = ResolveIPv4(hostName_, deadline);
    if (!address)
        return false;
    socket_->connectToHost(*address, remotePort_, QIODevice::ReadWrite);
    if (socket_->state() != QAbstractSocket::ConnectedState &&
        !socket_->waitForConnected(int(std::max<qint64>(0, deadline.remainingTime()))))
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

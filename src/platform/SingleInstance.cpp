#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace bw {

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
const QByteArray kStatus = QByteArrayLiteral("status\n");
constexpr qint64 kLongestRequest = 16;

QString RuntimeFolder(QString folder)
{
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder;
}
} // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject *parent)
    : QObject(parent), name_(std::move(name)), folder_(std::move(folder))
{
    folder_ = RuntimeFolder(folder_);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::SocketPath() const
{
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".socket");
}

QString SingleInstance::LockPath() const
{
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock");
}

SingleInstance::Claim SingleInstance::ClaimOrHandOver()
{
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        error_ = QStringLiteral("no runtime folder for the lock");
        return Claim::Unavailable;
    }
    lock_ = std::make_unique<QLockFile>(LockPath());
    // Stale only when its holder is gone, however long it has run.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        // Ours now: a socket file left by a copy that died is nobody's.
        QLocalServer::removeServer(SocketPath());
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(SocketPath())) {
            error_ = server_.errorString();
            return Claim::Unavailable;
        }
        return Claim::First;
    }
    if (lock_->error() != QLockFile::LockFailedError) {
        error_ = QStringLiteral("cannot take the lock %1").arg(LockPath());
        lock_.reset();
        return Claim::Unavailable;
    }
    lock_.reset();

    // The running copy may be between taking the lock and listening, or
    // busy in its start-up: the request waits in the socket until it reads it.
    for (int attempt = 0; attempt < tries_; ++attempt) {
        if (attempt > 0)
            QThread::msleep(100);
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (!socket.waitForConnected(1000))
            continue;
        socket.write(kShow);
        if (socket.waitForBytesWritten(1000)) {
            socket.disconnectFromServer();
            return Claim::HandedOver;
        }
    }
    error_ =
        QStringLiteral("another copy holds %1 but does not answer on %2").arg(LockPath(), SocketPath());
    return Claim::NotAnswering;
}

std::optional<QString> SingleInstance::AskStatus(const QString &name, QString folder)
{
    folder = RuntimeFolder(folder);
    if (folder.isEmpty())
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(folder + QLatin1Char('/') + name + QStringLiteral(".socket"));
    if (!socket.waitForConnected(1000))
        return std::nullopt;
    socket.write(kStatus);
    if (!socket.waitForBytesWritten(1000))
        return std::nullopt;
    QByteArray answer;
    // The copy answers and hangs up; a copy too busy to answer within a few
    // seconds counts as none.
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    if (answer.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(answer);
}

void SingleInstance::Accept()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            // One short request, a line; anything longer or else is not ours.
            if (!socket->canReadLine() && socket->bytesAvailable() < kLongestRequest)
                return;
            const QByteArray request = socket->readLine(kLongestRequest + 1);
            if (request == kShow)
                emit ShowRequested();
            else if (request == kStatus && status_)
                socket->write(status_().toUtf8());
            socket->disconnectFromServer(); // after what was written has gone
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace bw

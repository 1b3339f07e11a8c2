#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

namespace bw {

// The client connection of the synchronisation: a blocking connect bounded by
// a timeout, reads of what arrived, and the socket's own periodic timer.
// Everything happens on the thread that owns it; only the timer ticks while
// nothing is going on.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    void SetRemotePort(quint16 port) { remotePort_ = port; }
    quint16 RemotePort() const { return remotePort_; }
    void SetHostName(const QString &name) { hostName_ = name; }
    QString HostName() const { return hostName_; }
    void SetTimeout(int milliseconds) { timeout_ = milliseconds; }
    int Timeout() const { return timeout_; }
    void SetBlocking(bool on) { blocking_ = on; }
    bool Blocking() const { return blocking_; }
    void SetBufferSize(int bytes);
    int BufferSize() const { return bufferSize_; }

    // Connects to HostName():RemotePort() over IPv4 TCP. Blocking, it returns
    // once connected or failed, after at most Timeout() ms of connecting;
    // otherwise it only starts the attempt. Any earlier connection is dropped.
    bool Connect();
    bool Connected() const;
    // Received bytes not yet read, and a look at them without taking them.
    qint64 Available() const;
    QByteArray Peek(qint64 maxBytes) const;
    // Takes up to `length` bytes (and never more than the buffer size) into
    // `text`; `length` comes back as the number taken.
    void Read(QByteArray &text, qint16 &length);
    void Disconnect();

    // A positive interval (ms) starts the timer; zero, a negative or an
    // unusable interval stops it.
    void SetTimerInterval(double milliseconds);
    double TimerInterval() const { return interval_; }
    bool TimerActive() const { return timer_.isActive(); }

signals:
    void DataArrived(qint64 available);
    void PeerClosed();
    void Timer();

private:
    QTcpSocket *socket_;
    QTimer timer_;
    QString hostName_;
    quint16 remotePort_ = 0;
    int timeout_ = 5000;
    int bufferSize_ = 1024;
    bool blocking_ = true;
    double interval_ = 0;
};

} // namespace bw

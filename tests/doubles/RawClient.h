#pragma once
// A loopback TCP client for tests of the daytime listener and the socket
// layer under it.
#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bw::test {

// A client on a plain blocking connect, so the server sees nothing of it
// until the test returns to the event loop; then it is pumped without
// blocking from the QTRY conditions.
class RawClient {
public:
    explicit RawClient(quint16 port, bool resetOnClose = false, int family = AF_INET)
    {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (resetOnClose) {
            const linger abortive{1, 0};
            setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        if (family == AF_INET6) {
            sockaddr_in6 addr{};
            addr.sin6_family = AF_INET6;
            addr.sin6_port = htons(port);
            addr.sin6_addr = in6addr_loopback;
            connectError_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0
                                                                                                  : errno;
        } else {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connectError_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 ? 0
                                                                                                  : errno;
        }
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    int ConnectError() const { return connectError_; }
    bool Connected() const { return connectError_ == 0; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Queues bytes to send; Pump() sends them as the server takes them.
    void Send(const QByteArray &data)
    {
        toSend_ += data;
        PumpSend();
    }
    // Sends and reads what it can; true once the server has closed.
    bool Pump(bool read = true)
    {
        PumpSend();
        if (!read || closed_)
            return closed_;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                received_.append(buf, int(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            reset_ = n < 0;
            closed_ = true;
            return true;
        }
    }
    QByteArray Received() const { return received_; }
    // True while the server still takes what this client sends: false
    // once the server has cut the connection off with a reset.
    bool ServerStillReads() { return ::send(fd_, "?", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1; }
    bool WasReset() const { return reset_; }
    qint64 Sent() const { return sent_; }

private:
    void PumpSend()
    {
        while (!toSend_.isEmpty() && fd_ >= 0) {
            const ssize_t n = ::send(fd_, toSend_.constData(), size_t(toSend_.size()), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent_ += n;
            toSend_.remove(0, qsizetype(n));
        }
    }

    int fd_ = -1;
    int connectError_ = 0;
    QByteArray received_, toSend_;
    qint64 sent_ = 0;
    bool closed_ = false, reset_ = false;
};

} // namespace bw::test

#include "net/DaytimeServer.h"
#include "core/DaytimeText.h"
#include "net/PortOpener.h"
#include "net/ServerSockets.h"

namespace bw {

namespace {
// Deep enough that a burst of hundreds of simultaneous connects all wait in
// the kernel (it caps this at net.core.somaxconn).
constexpr int kListenBacklog = 4096;
} // namespace

struct DaytimeServer::Impl final : ServerSockets::Reply {
    Impl(DaytimeServer &owner, SystemClock &c, MonotonicClock monotonic)
        : q(owner), clock(c), sockets(
                                  *this, [this](SysError error) { ListenerOpened(error); }, ServerLimits{},
                                  std::move(monotonic))
    {
    }

    // On the serving thread.
    int Write(char *buffer) override { return text.Bytes(clock, buffer); }

    DaytimeServer &q;
    SystemClock &clock;
    mdlDate::DaytimeTextCache text; // the serving thread's
    ServerSockets sockets;
    PortOpener *opener = nullptr;
    quint16 port = 13;
    bool applied = false; // the listener settings: not before the server half of start-up
    SysError listenError;

    void ApplyListenerSettings()
    {
        sockets.SetLocalPort(port);
        sockets.SetBacklog(kListenBacklog);
        applied = true;
    }

    ListenerState State() const
    {
        if (!applied)
            return ListenerState::SwitchedOff;
        if (sockets.IsListening())
            return ListenerState::Listening;
        return sockets.IsOpening() ? ListenerState::Opening : ListenerState::NotListening;
    }

    bool DoListen()
    {
        listenError = sockets.Listen();
        return Changed() == ListenerState::Listening;
    }

    ListenerState Changed()
    {
        const ListenerState state = State();
        emit q.StateChanged(state);
        return state;
    }

    void ListenerOpened(SysError error)
    {
        listenError = error;
        Changed();
    }
};

DaytimeServer::DaytimeServer(SystemClock &clock, MonotonicClock monotonic, QObject *parent)
    : QObject(parent), d_(new Impl(*this, clock, std::move(monotonic)))
{
}

DaytimeServer::~DaytimeServer()
{
    delete d_;
}

void DaytimeServer::SetPort(quint16 port)
{
    d_->port = port;
}

void DaytimeServer::SetPortOpener(PortOpener *opener)
{
    d_->opener = opener;
    d_->sockets.SetPortOpener(opener);
}

bool DaytimeServer::Start()
{
    d_->ApplyListenerSettings();
    return d_->DoListen();
}

bool DaytimeServer::Listen()
{
    if (!d_->applied)
        d_->ApplyListenerSettings();
    return d_->DoListen();
}

void DaytimeServer::Stop()
{
    // Every connection has had its reply and been shut down where it was
    // accepted: what is left drains on.
    d_->sockets.CloseListener();
    d_->listenError = {};
    d_->Changed();
}

bool DaytimeServer::IsListening() const
{
    return d_->sockets.IsListening();
}

bool DaytimeServer::IsOpening() const
{
    return d_->sockets.IsOpening();
}

SysError DaytimeServer::ListenError() const
{
    return d_->listenError;
}

QString DaytimeServer::OpenerRefusal() const
{
    return d_->opener ? QString::fromUtf8(d_->opener->RefusalName()) : QString();
}

quint16 DaytimeServer::LocalPort() const
{
    return d_->sockets.IsListening() ? d_->sockets.LocalPort() : d_->port;
}

ListenerState DaytimeServer::State() const
{
    return d_->State();
}

} // namespace bw

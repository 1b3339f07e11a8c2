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

struct DaytimeServer::Impl final : ServerSocketEvents {
    Impl(DaytimeServer &owner, SystemClock &c)
        : q(owner), clock(c), sockets(*this, ServerLimits{}, MonotonicClock(), &owner)
    {
    }

    DaytimeServer &q;
    SystemClock &clock;
    ServerSockets sockets;
    PortOpener *opener = nullptr;
    quint16 port = 13;
    bool applied = false; // the listener settings: not before the server half of start-up
    SysError listenError;
    mdlDate::DaytimeTextCache text;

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

    void ListenerOpened(SysError error) override
    {
        listenError = error;
        Changed();
    }

    void IncomingConnection(int handle) override
    {
        const int slot = sockets.FreeSlot();
        if (slot == 0) {
            // Every slot busy: turn this one away and keep serving.
            sockets.Refuse(handle);
            return;
        }
        if (!sockets.HasSocket(slot))
            sockets.CreateSocket(slot);
        if (sockets.Accept(slot, handle))
            emit q.ConnectionAccepted(slot);
    }

    void ReadyToSend(int slot) override
    {
        if (!sockets.IsConnected(slot))
            return;
        char reply[mdlDate::DaytimeTextCapacity];
        const int length = text.Bytes(clock, reply);
        if (sockets.Write(slot, reply, length) < 0 && sockets.PeerGone(slot))
            return;                  // PeerClosed follows and keeps the slot's socket
        sockets.DestroySocket(slot); // disconnects (graceful) and releases
    }

    void PeerClosed(int slot) override
    {
        if (!sockets.IsConnected(slot))
            return;
        sockets.Disconnect(slot); // the socket object stays, free
    }
};

DaytimeServer::DaytimeServer(SystemClock &clock, QObject *parent)
    : QObject(parent), d_(new Impl(*this, clock))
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
    for (int s = 1; s <= d_->sockets.SlotCount(); ++s) {
        if (d_->sockets.HasSocket(s) && d_->sockets.IsConnected(s))
            d_->sockets.Disconnect(s);
    }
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

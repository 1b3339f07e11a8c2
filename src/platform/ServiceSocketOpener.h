#pragma once
#include "net/DatagramOpener.h"
#include "net/PortOpener.h"
#include "platform/PrivilegedService.h"

namespace bw {

// Port 13 through bellwarden-privd, the TCP listener and the UDP socket
// alike, both under the action org.bellwarden.serve-daytime. The service
// always opens port 13 on every address, the listener with its own backlog
// (the server sets ours again), so the port and backlog asked for go unused.
class ServiceSocketOpener final : public PortOpener, public DatagramOpener {
public:
    explicit ServiceSocketOpener(PrivilegedService &service) : service_(service) {}

    void OpenListener(quint16, int, PortOpener::Opened done) override
    {
        service_.OpenListener(std::move(done));
    }
    void OpenDatagram(quint16, DatagramOpener::Opened done) override
    {
        service_.OpenDatagram(std::move(done));
    }
    const char *RefusalName() const override { return "org.bellwarden.serve-daytime"; }

private:
    PrivilegedService &service_;
};

} // namespace bw

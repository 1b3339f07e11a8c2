#pragma once
#include "net/DatagramOpener.h"
#include "platform/PrivilegedService.h"

#include <cerrno>
#include <utility>

namespace bw {

// The daytime UDP socket through bellwarden-privd (OpenDaytimeDatagram, under
// the same polkit action as the listener). The service always opens port 13
// on every address. A service client without that call answers -EPERM, as
// when there is no service to ask.
template <class Service = PrivilegedService> class ServiceDatagramOpenerFor final : public DatagramOpener {
public:
    explicit ServiceDatagramOpenerFor(Service &service) : service_(service) {}

    void OpenDatagram(quint16 port, Opened done) override
    {
        (void)port;
        if constexpr (requires(Service & s, PrivilegedService::ListenerDone d) {
                          s.OpenDatagram(std::move(d));
                      })
            service_.OpenDatagram([done = std::move(done)](int fdOrNegErrno) {
                done(FdOrError::FromResult(fdOrNegErrno, SysOrigin::PortOpener));
            });
        else
            done(SysError{EPERM, SysOrigin::PortOpener});
    }
    const char *RefusalName() const override { return "org.bellwarden.serve-daytime"; }

private:
    Service &service_;
};

using ServiceDatagramOpener = ServiceDatagramOpenerFor<>;

} // namespace bw

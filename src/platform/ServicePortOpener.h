#pragma once
#include "net/PortOpener.h"
#include "platform/PrivilegedService.h"

namespace bw {

// Port 13 through bellwarden-privd. The service always opens port 13, on
// every address, with its own backlog: the listener sets ours again.
class ServicePortOpener final : public PortOpener {
public:
    explicit ServicePortOpener(PrivilegedService &service) : service_(service) {}

    void OpenListener(quint16 port, int backlog, Opened done) override
    {
        (void)port;
        (void)backlog;
        service_.OpenListener([done = std::move(done)](int fdOrNegErrno) {
            done(FdOrError::FromResult(fdOrNegErrno, SysOrigin::PortOpener));
        });
    }
    const char *RefusalName() const override { return "org.bellwarden.serve-daytime"; }

private:
    PrivilegedService &service_;
};

} // namespace bw

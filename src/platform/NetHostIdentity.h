#pragma once
#include "ui/HostIdentity.h"

#include <QList>
#include <QNetworkInterface>

namespace bw {

// The host name as the system gives it; the address is the first IPv4
// address of an interface that is up and not the loopback, else 127.0.0.1.
class NetHostIdentity final : public HostIdentity {
public:
    QString LocalHostName() const override;
    QString LocalHostAddress() const override;

    static QString AddressFrom(const QList<QNetworkInterface> &interfaces);
};

} // namespace bw

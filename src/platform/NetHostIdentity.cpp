/*
 * Asks Qt for the machine's name and interfaces afresh on each call and keeps nothing; the address
 * is picked by a static function that works on whatever list it is handed.
 */
#include "platform/NetHostIdentity.h"

#include <QHostInfo>

namespace bw {

QString NetHostIdentity::LocalHostName() const
{
    return QHostInfo::localHostName();
}

QString NetHostIdentity::LocalHostAddress() const
{
    return AddressFrom(QNetworkInterface::allInterfaces());
}

QString NetHostIdentity::AddressFrom(const QList<QNetworkInterface> &interfaces)
{
    for (const QNetworkInterface &nif : interfaces) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        // An interface with only IPv6 entries yields nothing, and the search moves on.
        for (const QNetworkAddressEntry &entry : nif.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace bw

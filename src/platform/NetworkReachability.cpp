#include "platform/NetworkReachability.h"

#include <QNetworkInformation>

namespace bw {

Reachability NetworkReachability::From(int qtReachability)
{
    switch (QNetworkInformation::Reachability(qtReachability)) {
    case QNetworkInformation::Reachability::Online:
        return Reachability::Online;
    // A local network or site only: the servers in the list are usually
    // further away, so a walk waits for the way out.
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return Reachability::Offline;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Reachability::Unknown;
}

bool NetworkReachability::Watch(Report report)
{
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        return false;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return false;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [report](QNetworkInformation::Reachability r) { report(From(int(r))); });
    report(From(int(info->reachability())));
    return true;
}

} // namespace bw

#include "moc_NetworkReachability.cpp"

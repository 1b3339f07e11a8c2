#include "app/StartLine.h"
#include "core/ListenerText.h"

namespace bw {

namespace {

QString SyncPart(const SettingsRecord &s)
{
    if (!ClientOn(s))
        return QStringLiteral("client off");
    const int servers = ServersInUse(s);
    if (servers == 0)
        return QStringLiteral("client on, but no servers are listed");
    const QString from = servers == 1 ? QStringLiteral("synchronising from 1 server")
                                      : QStringLiteral("synchronising from %1 servers").arg(servers);
    if (!(IntervalMs(s) >= 1))
        return from + QStringLiteral(" at start only (no interval)");
    const QString minutes = QString::number(double(s.Frequency));
    return from +
        (minutes == QLatin1String("1") ? QStringLiteral(" every minute")
                                       : QStringLiteral(" every %1 minutes").arg(minutes));
}

} // namespace

QString HeadlessStartLine(const QString &exeName, ListenerState state, const SysError &listenError,
                          const QString &refusal, const SettingsRecord &settings)
{
    return QStringLiteral("%1: no display; %2; %3")
        .arg(exeName, ListenerStartPart(state, listenError, refusal), SyncPart(settings));
}

} // namespace bw

/*
 * Puts together the one-line report from the program's name, the listener's part worded by
 * ListenerStartPart() and the client's part from SyncPart().
 */
#include "app/StartLine.h"
#include "core/ListenerText.h"

#include <QCoreApplication>

namespace bw {

namespace {

QString SyncPart(const SettingsRecord &s)
{
    if (!ClientOn(s))
        return QCoreApplication::translate("bw::StartLine", "client off");
    const int servers = ServersInUse(s);
    if (servers == 0)
        return QCoreApplication::translate("bw::StartLine", "client on, but no servers are listed");
    const QString from = servers == 1
        ? QCoreApplication::translate("bw::StartLine", "synchronising from 1 server")
        : QCoreApplication::translate("bw::StartLine", "synchronising from %1 servers").arg(servers);
    // An interval under 1 ms counts as none; written as a negation, the test would also catch a
    // NaN.
    if (!(IntervalMs(s) >= 1))
        return from + QCoreApplication::translate("bw::StartLine", " at start only (no interval)");
    // The singular is chosen from the formatted text, so it agrees with what is printed: 1.0
    // becomes "1" and gives "every minute", 1.5 gives "every 1.5 minutes".
    const QString minutes = QString::number(double(s.Frequency));
    return from +
        (minutes == QLatin1String("1")
             ? QCoreApplication::translate("bw::StartLine", " every minute")
             : QCoreApplication::translate("bw::StartLine", " every %1 minutes").arg(minutes));
}

} // namespace

QString HeadlessStartLine(const QString &exeName, ListenerState state, const SysError &listenError,
                          const QString &refusal, const SettingsRecord &settings)
{
    return QCoreApplication::translate("bw::StartLine", "%1: no display; %2; %3")
        .arg(exeName, ListenerStartPart(state, listenError, refusal), SyncPart(settings));
}

} // namespace bw

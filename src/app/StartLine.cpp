#include "app/StartLine.h"

#include <cstring>

namespace bw {

namespace {

QString ServingPart(ListenerState state, const SysError &error, const QString &refusal)
{
    switch (state) {
    case ListenerState::Listening:
        return QStringLiteral("serving port 13");
    case ListenerState::SwitchedOff:
        return QStringLiteral("not serving port 13 (the server is switched off)");
    case ListenerState::Opening:
        return QStringLiteral("waiting for the right to serve port 13");
    case ListenerState::NotListening:
        break;
    }
    const bool fromOpener = error.act && std::strcmp(error.act, kPortOpenerAct) == 0;
    QString why;
    if (error.code == EADDRINUSE)
        why = QStringLiteral("in use by another program");
    else if (error.code == EACCES && fromOpener)
        why = refusal.isEmpty() ? QStringLiteral("refused") : QStringLiteral("refused %1").arg(refusal);
    else if (error.code == EACCES || error.code == EPERM)
        why = QStringLiteral("not permitted");
    else if (error.code != 0)
        why = QString::fromStdString(error.Describe());
    else
        why = QStringLiteral("stopped");
    return QStringLiteral("not serving port 13 (%1)").arg(why);
}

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
    return from + (minutes == QLatin1String("1") ? QStringLiteral(" every minute")
                                                  : QStringLiteral(" every %1 minutes").arg(minutes));
}

} // namespace

QString HeadlessStartLine(const QString &exeName, ListenerState state, const SysError &listenError,
                          const QString &refusal, const SettingsRecord &settings)
{
    return QStringLiteral("%1: no display; %2; %3")
        .arg(exeName, ServingPart(state, listenError, refusal), SyncPart(settings));
}

} // namespace bw

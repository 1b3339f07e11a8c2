#include "core/ListenerText.h"
#include "core/ErrnoText.h"

namespace bw {

ListenerIndicators IndicatorsFor(ListenerState state, const QString &formCaption)
{
    const QString start = QStringLiteral("&Start");
    const QString startTip = QStringLiteral("Start Server on Port 13");
    switch (state) {
    case ListenerState::SwitchedOff:
        return {formCaption, start, startTip, false};
    case ListenerState::Listening:
        return {formCaption + QStringLiteral(" (Listening)"), QStringLiteral("&Stop"),
                QStringLiteral("Stop Server on Port 13"), true};
    case ListenerState::Opening: // Start/Stop cancels the request
        return {formCaption + QStringLiteral(" (Not Listening)"), QStringLiteral("&Stop"),
                QStringLiteral("Stop Server on Port 13"), true};
    case ListenerState::NotListening:
        break;
    }
    return {formCaption + QStringLiteral(" (Not Listening)"), start, startTip, true};
}

ListenFailure ListenFailureOf(const SysError &error)
{
    const bool fromOpener = error.origin == SysOrigin::PortOpener;
    switch (error.code) {
    case 0:
        return ListenFailure::None;
    case EADDRINUSE:
        return ListenFailure::PortInUse;
    case EACCES:
        return fromOpener ? ListenFailure::Refused : ListenFailure::NotPermitted;
    case EPERM:
        return fromOpener ? ListenFailure::NoService : ListenFailure::NotPermitted;
    default:
        return ListenFailure::Other;
    }
}

namespace {

// Why a port is not served, in a few words for the start line and the tip.
// `nameService`: say that the privileged service is missing, not only that
// the system refused.
QString ReasonOf(const SysError &error, const QString &refusal, bool nameService)
{
    switch (ListenFailureOf(error)) {
    case ListenFailure::PortInUse:
        return QStringLiteral("in use by another program");
    case ListenFailure::Refused:
        return refusal.isEmpty() ? QStringLiteral("refused") : QStringLiteral("refused %1").arg(refusal);
    case ListenFailure::NoService:
        if (nameService)
            return QStringLiteral("not permitted, and the privileged service is not available");
        return QStringLiteral("not permitted");
    case ListenFailure::NotPermitted:
        return QStringLiteral("not permitted");
    case ListenFailure::None:
    case ListenFailure::Other:
        break;
    }
    return SysErrorText(error);
}

} // namespace

QString ListenFailureText(quint16 port, const SysError &error, const QString &refusal)
{
    const QString text = QStringLiteral("Unable to listen on port ") + QString::number(port);
    switch (ListenFailureOf(error)) {
    case ListenFailure::None:
        return text;
    case ListenFailure::PortInUse:
        return text + QStringLiteral("\nThe port is in use by another program.");
    case ListenFailure::Refused:
        return text +
            (refusal.isEmpty()
                 ? QStringLiteral("\nThis user was refused the right to serve the port.")
                 : QStringLiteral("\nThis user was refused %1, the right to serve the port.").arg(refusal));
    case ListenFailure::NoService:
        return text +
            QStringLiteral("\nThis user may not open ports below 1024, and the privileged "
                           "service that opens them is not available.");
    case ListenFailure::NotPermitted:
        return text + QStringLiteral("\nThis user may not open ports below 1024.");
    case ListenFailure::Other:
        break;
    }
    return text + QLatin1Char('\n') + SysErrorText(error) + QLatin1Char('.');
}

QString ListenerStartPart(ListenerState state, const SysError &error, const QString &refusal)
{
    switch (state) {
    case ListenerState::Listening:
        return QStringLiteral("serving port 13");
    case ListenerState::SwitchedOff:
        return QStringLiteral("not serving port 13 (the server is switched off)");
    case ListenerState::Opening:
        return QStringLiteral("opening port 13");
    case ListenerState::NotListening:
        break;
    }
    const QString why = error ? ReasonOf(error, refusal, true) : QStringLiteral("stopped");
    return QStringLiteral("not serving port 13 (%1)").arg(why);
}

QString ListenerTipLine(ListenerState state)
{
    switch (state) {
    case ListenerState::Listening:
        return QStringLiteral("Serving port 13");
    case ListenerState::Opening:
        return QStringLiteral("Opening port 13");
    case ListenerState::NotListening:
        return QStringLiteral("Not serving port 13");
    case ListenerState::SwitchedOff:
        break;
    }
    return {};
}

QString DatagramTroubleText(quint16 port, const SysError &error, const QString &refusal)
{
    return QStringLiteral("UDP port %1 not served (%2)").arg(port).arg(ReasonOf(error, refusal, false));
}

} // namespace bw

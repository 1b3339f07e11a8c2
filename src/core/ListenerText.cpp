/*
 * Turns the listener's state and its last error into the words the user sees. ListenFailureOf
 * sorts an error code, together with who reported it, into a cause. ReasonOf and ListenFailureText
 * each switch on that cause, one for a few words in brackets, the other for whole sentences. The
 * remaining functions choose by state and bring in the error only where it explains why a port is
 * not served. Nothing is kept between calls.
 */
#include "core/ListenerText.h"
#include "core/ErrnoText.h"

#include <QCoreApplication>

namespace bw {

// The title, caption and tip follow the state, and the button can be pressed in each state but
// SwitchedOff. NotListening leaves the switch for the return at the end, which also serves a value
// outside the enumeration.
ListenerIndicators IndicatorsFor(ListenerState state, const QString &formCaption)
{
    const QString start = QCoreApplication::translate("bw::ListenerText", "&Start");
    const QString startTip = QCoreApplication::translate("bw::ListenerText", "Start Server on Port 13");
    switch (state) {
    case ListenerState::SwitchedOff:
        return {formCaption, start, startTip, false};
    case ListenerState::Listening:
        return {QCoreApplication::translate("bw::ListenerText", "%1 (Listening)").arg(formCaption),
                QCoreApplication::translate("bw::ListenerText", "&Stop"),
                QCoreApplication::translate("bw::ListenerText", "Stop Server on Port 13"), true};
    // The title already says "Not Listening" because nothing is served yet, while the button
    // offers Stop, as it does when listening.
    case ListenerState::Opening: // Start/Stop cancels the request
        return {QCoreApplication::translate("bw::ListenerText", "%1 (Not Listening)").arg(formCaption),
                QCoreApplication::translate("bw::ListenerText", "&Stop"),
                QCoreApplication::translate("bw::ListenerText", "Stop Server on Port 13"), true};
    case ListenerState::NotListening:
        break;
    }
    return {QCoreApplication::translate("bw::ListenerText", "%1 (Not Listening)").arg(formCaption), start,
            startTip, true};
}

// The same code means different things depending on its origin. EACCES from the port opener
// becomes Refused and EPERM from it becomes NoService, while either one from elsewhere becomes
// NotPermitted. A new cause needs a case in both ReasonOf and ListenFailureText, or it falls
// through to the plain error text.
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
        return QCoreApplication::translate("bw::ListenerText", "in use by another program");
    // An empty refusal gets its own wording, so the text does not end in a dangling space.
    case ListenFailure::Refused:
        return refusal.isEmpty()
            ? QCoreApplication::translate("bw::ListenerText", "refused")
            : QCoreApplication::translate("bw::ListenerText", "refused %1").arg(refusal);
    case ListenFailure::NoService:
        if (nameService)
            return QCoreApplication::translate(
                "bw::ListenerText", "not permitted, and the privileged service is not available");
        return QCoreApplication::translate("bw::ListenerText", "not permitted");
    case ListenFailure::NotPermitted:
        return QCoreApplication::translate("bw::ListenerText", "not permitted");
    // None shares the path of Other here, so callers that want no reason for a zero code must test
    // for it first.
    case ListenFailure::None:
    case ListenFailure::Other:
        break;
    }
    return SysErrorText(error);
}

} // namespace

// Each cause's sentence begins with the line break that parts it from the first line.
// ListenFailureReason cuts at that break, so a translation must keep it and the first line must
// not contain one.
QString ListenFailureText(quint16 port, const SysError &error, const QString &refusal)
{
    const QString text =
        QCoreApplication::translate("bw::ListenerText", "Unable to listen on port %1").arg(port);
    switch (ListenFailureOf(error)) {
    case ListenFailure::None:
        return text;
    case ListenFailure::PortInUse:
        return text +
            QCoreApplication::translate("bw::ListenerText", "\nThe port is in use by another program.");
    case ListenFailure::Refused:
        return text +
            (refusal.isEmpty()
                 ? QCoreApplication::translate("bw::ListenerText",
                                               "\nThis user was refused the right to serve the port.")
                 : QCoreApplication::translate("bw::ListenerText",
                                               "\nThis user was refused %1, the right to serve the port.")
                       .arg(refusal));
    case ListenFailure::NoService:
        return text +
            QCoreApplication::translate("bw::ListenerText",
                                        "\nThis user may not open ports below 1024, and the privileged "
                                        "service that opens them is not available.");
    case ListenFailure::NotPermitted:
        return text +
            QCoreApplication::translate("bw::ListenerText", "\nThis user may not open ports below 1024.");
    case ListenFailure::Other:
        break;
    }
    return text + QLatin1Char('\n') + SysErrorText(error) + QLatin1Char('.');
}

QString ListenFailureReason(const SysError &error, const QString &refusal)
{
    // The box's text after its first line (the only one naming the port),
    // so the two always give the same cause.
    const QString text = ListenFailureText(13, error, refusal);
    // With code 0 the text is the first line alone, so no break is found and the result is empty.
    // With EADDRINUSE the result is "The port is in use by another program."
    const qsizetype newline = text.indexOf(u'\n');
    return newline < 0 ? QString() : text.mid(newline + 1);
}

QString ListenerStartPart(ListenerState state, const SysError &error, const QString &refusal)
{
    switch (state) {
    case ListenerState::Listening:
        return QCoreApplication::translate("bw::ListenerText", "serving port 13");
    case ListenerState::SwitchedOff:
        return QCoreApplication::translate("bw::ListenerText",
                                           "not serving port 13 (the server is switched off)");
    case ListenerState::Opening:
        return QCoreApplication::translate("bw::ListenerText", "opening port 13");
    case ListenerState::NotListening:
        break;
    }
    // Without an error the listener is taken to have stopped. With one, the reason goes in the
    // brackets: EADDRINUSE gives "not serving port 13 (in use by another program)".
    const QString why = error ? ReasonOf(error, refusal, true)
                              : QCoreApplication::translate("bw::ListenerText", "stopped");
    return QCoreApplication::translate("bw::ListenerText", "not serving port 13 (%1)").arg(why);
}

QString ListenerTipLine(ListenerState state)
{
    switch (state) {
    case ListenerState::Listening:
        return QCoreApplication::translate("bw::ListenerText", "Serving port 13");
    case ListenerState::Opening:
        return QCoreApplication::translate("bw::ListenerText", "Opening port 13");
    case ListenerState::NotListening:
        return QCoreApplication::translate("bw::ListenerText", "Not serving port 13");
    // Gives an empty string, which tells the caller to leave the line out.
    case ListenerState::SwitchedOff:
        break;
    }
    return {};
}

QString DatagramTroubleText(quint16 port, const SysError &error, const QString &refusal)
{
    // The port is filled in first and the reason last, so a percent sign inside the reason is not
    // taken for a placeholder. Passing false keeps a missing service down to "not permitted".
    return QCoreApplication::translate("bw::ListenerText", "UDP port %1 not served (%2)")
        .arg(port)
        .arg(ReasonOf(error, refusal, false));
}

} // namespace bw

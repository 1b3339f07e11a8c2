#pragma once
// The daytime listener in words: the main window's indicators, the failure
// box, the headless start line's part and the tray tip's line.
#include "core/ListenerState.h"
#include "core/SysError.h"

#include <QString>

namespace bw {

// What the main window shows for a listener state.
struct ListenerIndicators {
    QString title;   // the window's title bar
    QString caption; // the Start/Stop button's text
    QString tooltip; // ... its tip
    bool enabled;    // ... and whether it can be pressed
};
ListenerIndicators IndicatorsFor(ListenerState state, const QString &formCaption);

// Why a listen failed, as far as the user is concerned.
enum class ListenFailure {
    None,
    PortInUse,    // another program holds the port
    NotPermitted, // the system refused this user the port
    Refused,      // the port opener asked whoever decides, and they refused
    NoService,    // the port needs rights and there is nobody to ask
    Other,
};
ListenFailure ListenFailureOf(const SysError &error);

// The failure box's text: a first line naming the port ("Unable to listen on
// port 13"), then the cause on a line of its own where the error tells it. `refusal` names what the
// port opener's refusal withheld, e.g. a polkit action.
QString ListenFailureText(quint16 port, const SysError &error, const QString &refusal = {});

// The failure box's cause line alone, for a notice under its own summary;
// empty where the error tells no cause.
QString ListenFailureReason(const SysError &error, const QString &refusal = {});

// The start line's part about port 13: "serving port 13", "opening port 13",
// "not serving port 13 (in use by another program)", ...
QString ListenerStartPart(ListenerState state, const SysError &error, const QString &refusal = {});

// Daytime over UDP not served while TCP is: "UDP port 13 not served (in use
// by another program)", for the tip and the start line; never a box.
QString DatagramTroubleText(quint16 port, const SysError &error, const QString &refusal = {});

// The tray tip's line about the listener ("Serving port 13"); empty when the
// server is switched off.
QString ListenerTipLine(ListenerState state);

} // namespace bw

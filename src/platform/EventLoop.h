#pragma once
#include <QByteArray>
#include <QString>

namespace bw {

// Call before the application object exists. Asks Qt for its own event loop
// instead of the GLib one: the program runs no GLib code that would need
// GLib's loop, and Qt's own loop costs less per wake-up, which the daytime
// server pays once per connection when connections come one at a time.
// A QT_NO_GLIB already in the environment is left as it is.
void PreferQtEventLoop();

// The displays the environment offers and the platform plugins Qt has.
struct DisplayEnvironment {
    bool waylandDisplay = false; // WAYLAND_DISPLAY set
    bool x11Display = false;     // DISPLAY set
    bool waylandPlugin = false;  // Qt's Wayland platform plugin is installed
    bool xcbPlugin = false;      // Qt's X11 platform plugin is installed
};

struct PlatformChoice {
    QByteArray platform; // for QT_QPA_PLATFORM; empty: Qt's own default
    QString note;        // a line for standard error, or empty
};

// With no platform chosen by the user: Wayland where there is a Wayland
// display and Qt's plugin for it, with X11 as the fallback when DISPLAY is
// set too (a Wayland desktop runs Xwayland); X11 alone when the Wayland
// plugin is missing; no windows at all (the offscreen platform) when there
// is no display to use.
PlatformChoice ChoosePlatform(const DisplayEnvironment &env);

// What this process has: the environment and the plugins in Qt's plugin
// folders (QT_PLUGIN_PATH and the installed one).
DisplayEnvironment CurrentDisplayEnvironment();

// Call before the application object exists: applies ChoosePlatform unless
// QT_QPA_PLATFORM is already set, and returns the note to show, if any.
QString ChooseQtPlatform();

} // namespace bw

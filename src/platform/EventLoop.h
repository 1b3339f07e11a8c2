#pragma once

namespace bw {

// Call before the application object exists. Asks Qt for its own event loop
// instead of the GLib one: the program runs no GLib code that would need
// GLib's loop, and Qt's own loop costs less per wake-up, which the daytime
// server pays once per connection when connections come one at a time.
// A QT_NO_GLIB already in the environment is left as it is.
void PreferQtEventLoop();

} // namespace bw

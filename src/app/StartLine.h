#pragma once
#include "core/SettingsRecord.h"
#include "core/SysError.h"
#include "core/ListenerState.h"

#include <QString>

namespace bw {

// What a start without a display tells standard error, in one line, once the
// listener's outcome is known: whether port 13 is served (or why not) and
// how the client synchronises. `refusal` names what the port opener's
// refusal withheld (a polkit action), as in the failure box.
//   "bellwarden: no display; serving port 13; synchronising from 2 servers every 30 minutes"
QString HeadlessStartLine(const QString &exeName, ListenerState state, const SysError &listenError,
                          const QString &refusal, const SettingsRecord &settings);

} // namespace bw

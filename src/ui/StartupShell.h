#pragma once
#include "net/DaytimeServer.h"

#include <QString>

namespace bw {

// The steps of start-up that belong to the main window, in the words of the
// start sequence. The application runs the sequence; the window carries out
// its own steps and nothing else.
class StartupShell {
public:
    virtual ~StartupShell() = default;
    // The machine's name and address in the window's two fields.
    virtual void ShowHostIdentity() = 0;
    // The listener's state in the title and on Start/Stop.
    virtual void ShowListenerState(ListenerState state) = 0;
    // Tells the user the port could not be listened on.
    virtual void ListenFailed() = 0;
    // The help file that F1 opens.
    virtual void SetHelpFile(const QString &file) = 0;
    // The tray icon with its tip.
    virtual void AddTrayIcon() = 0;
    // The window goes to the tray, or stays shown where there is no tray.
    virtual void HideToTrayAtStart() = 0;
};

} // namespace bw

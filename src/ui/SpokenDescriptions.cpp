#include "ui/SpokenDescriptions.h"

#include <QWidget>

namespace bw {

namespace {

struct Entry {
    const char *window;
    const char *control;
    const char *text;
};

const Entry kDescriptions[] = {
    {"frmChimly", "txtHostName", "The name of this computer."},
    {"frmChimly", "txtAddress", "This computer's network address."},
    {"frmChimly", "cmdHelp", "Opens Bellwarden's help."},
    {"frmChimly", "cmdDisplayOptions",
     "Opens the options: the list of time servers, how often the clock is synchronised, and "
     "whether this computer serves the time."},
    {"frmOptions", "chkActAsServer", "When ticked, Bellwarden tells other computers the time on port 13."},
    {"frmOptions", "chkActAsClient",
     "When ticked, Bellwarden sets this computer's clock from the servers in the list."},
    {"frmOptions", "lstServerList",
     "The time servers, asked in this order until one answers. Return or F2 edits the selected "
     "name, Delete removes it."},
    {"frmOptions", "cmdAddServer", "Adds a time server to the end of the list."},
    {"frmOptions", "cmdDeleteServer", "Removes the selected server from the list."},
    {"frmOptions", "cmdUp", "Moves the selected server one place up, so it is asked earlier."},
    {"frmOptions", "cmdDown", "Moves the selected server one place down, so it is asked later."},
    {"frmOptions", "txtLastChange",
     "How far the clock was moved at the last synchronisation, as a fraction of a day; "
     "negative when it was moved forward."},
    {"frmOptions", "txtLastContact", "The time of day of the last synchronisation."},
    {"frmOptions", "txtLastServer", "The server the clock was last synchronised with."},
    {"frmOptions", "sldFrequency", "How many minutes pass between synchronisations."},
    {"frmOptions", "cmdOK", "Saves the options and closes this window."},
    {"frmOptions", "cmdCancel", "Closes this window without saving."},
    {"frmOptions", "cmdApply", "Saves the options and keeps this window open."},
    {"frmAddServer", "txtServerName", "The name or address of the time server to add."},
    {"frmAddServer", "OKButton", "Adds the server to the list and closes this window."},
    {"frmAddServer", "CancelButton", "Closes this window without adding a server."},
    {"frmAbout", "cmdOK", "Closes this window."},
};

} // namespace

QString SpokenDescription(const QString &window, const QString &control)
{
    for (const Entry &e : kDescriptions)
        if (window == QLatin1String(e.window) && control == QLatin1String(e.control))
            return QString::fromUtf8(e.text);
    return {};
}

void DescribeControls(QWidget *window)
{
    const QString owner = window->objectName();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString text = SpokenDescription(owner, w->objectName());
        if (!text.isEmpty())
            w->setAccessibleDescription(text);
    }
}

QString StartStopDescription(bool listening)
{
    return listening ? QStringLiteral("Stops serving the time to other computers on port 13.")
                     : QStringLiteral("Starts serving the time to other computers on port 13.");
}

QString CloseDescription(bool tray)
{
    return tray ? QStringLiteral("Hides this window; Bellwarden keeps running in the notification area.")
                : QStringLiteral("Minimises this window; Bellwarden keeps running.");
}

} // namespace bw

/*
 * Supplies translated text for assistive technology from two constant tables keyed by window and
 * control object names. SpokenName and SpokenDescription each search their own table through
 * Lookup, and DescribeControls applies the descriptions to a whole window. Texts that depend on
 * the program's state are chosen by separate functions instead, and their caller has to set them.
 * Nothing is cached, so each call translates afresh.
 */
#include "ui/SpokenDescriptions.h"

#include <QCoreApplication>
#include <QWidget>

#include <iterator>

namespace bw {

namespace {

// Both keys must equal the widgets' object names exactly, case included; after a rename on one
// side only, the row silently stops matching.
struct Entry {
    const char *window;
    const char *control;
    const char *text;
};

// QT_TRANSLATE_NOOP only marks a text for extraction and leaves the source string here, since
// these tables are built before a translator can be installed. Its context has to stay the same as
// the one Lookup passes to translate(), or the translation is not found.
const Entry kDescriptions[] = {
    {"frmChimly", "txtHostName", QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "The name of this computer.")},
    {"frmChimly", "txtAddress",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "This computer's network address.")},
    {"frmChimly", "cmdHelp", QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Opens Bellwarden's help.")},
    {"frmChimly", "cmdDisplayOptions",
     QT_TRANSLATE_NOOP(
         "bw::SpokenDescriptions",
         "Opens the options: the list of time servers, how often the clock is synchronised, and "
         "whether this computer serves the time.")},
    {"frmOptions", "chkActAsServer",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions",
                       "When ticked, Bellwarden tells other computers the time on port 13.")},
    {"frmOptions", "chkActAsClient",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions",
                       "When ticked, Bellwarden sets this computer's clock from the servers in the list.")},
    {"frmOptions", "lstServerList",
     QT_TRANSLATE_NOOP(
         "bw::SpokenDescriptions",
         "The time servers, asked in this order until one answers. Return or F2 edits the selected "
         "name, Delete removes it.")},
    {"frmOptions", "cmdAddServer",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Adds a time server to the end of the list.")},
    {"frmOptions", "cmdDeleteServer",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Removes the selected server from the list.")},
    {"frmOptions", "cmdUp",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions",
                       "Moves the selected server one place up, so it is asked earlier.")},
    {"frmOptions", "cmdDown",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions",
                       "Moves the selected server one place down, so it is asked later.")},
    {"frmOptions", "txtLastChange",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions",
                       "How far the clock was moved at the last synchronisation, as a fraction of a day; "
                       "negative when it was moved forward.")},
    {"frmOptions", "txtLastContact",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "The time of day of the last synchronisation.")},
    {"frmOptions", "txtLastServer",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "The server the clock was last synchronised with.")},
    {"frmOptions", "sldFrequency",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "How many minutes pass between synchronisations.")},
    {"frmOptions", "cmdOK",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Saves the options and closes this window.")},
    {"frmOptions", "cmdCancel",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Closes this window without saving.")},
    {"frmOptions", "cmdApply",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Saves the options and keeps this window open.")},
    {"frmAddServer", "txtServerName",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "The name or address of the time server to add.")},
    {"frmAddServer", "OKButton",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Adds the server to the list and closes this window.")},
    {"frmAddServer", "CancelButton",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Closes this window without adding a server.")},
    {"frmAbout", "cmdOK", QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Closes this window.")},
};

// Kept apart from the descriptions because these become a frame's accessible name, not its
// description.
const Entry kGroupNames[] = {
    {"frmOptions", "frmeSorC", QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Server and client")},
    {"frmOptions", "frmeDemographics", QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Last synchronisation")},
    {"frmOptions", "frmeFrequency",
     QT_TRANSLATE_NOOP("bw::SpokenDescriptions", "Synchronisation interval")},
};

// Scans in order and returns the first row where both names match. The window is part of the key
// because control names repeat: "cmdOK" in "frmAbout" passes over the "frmOptions" row and gives
// "Closes this window."
QString Lookup(const Entry *begin, const Entry *end, const QString &window, const QString &control)
{
    for (const Entry *e = begin; e != end; ++e)
        if (window == QLatin1String(e->window) && control == QLatin1String(e->control))
            return QCoreApplication::translate("bw::SpokenDescriptions", e->text);
    // An empty string means "no entry"; DescribeControls relies on it to skip a widget.
    return {};
}

} // namespace

QString SpokenName(const QString &window, const QString &group)
{
    return Lookup(std::begin(kGroupNames), std::end(kGroupNames), window, group);
}

QString SpokenDescription(const QString &window, const QString &control)
{
    return Lookup(std::begin(kDescriptions), std::end(kDescriptions), window, control);
}

void DescribeControls(QWidget *window)
{
    const QString owner = window->objectName();
    // The search is recursive, so controls inside frames are found too, yet they are looked up
    // under the top window's name, not their frame's. A widget without a row keeps the description
    // it has; one with a row has it overwritten.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString text = SpokenDescription(owner, w->objectName());
        if (!text.isEmpty())
            w->setAccessibleDescription(text);
    }
}

// Says what the next press will do, not the current state: true gives the "Stops" text. It has to
// be set again whenever listening changes.
QString StartStopDescription(bool listening)
{
    return listening
        ? QCoreApplication::translate("bw::SpokenDescriptions",
                                      "Stops serving the time to other computers on port 13.")
        : QCoreApplication::translate("bw::SpokenDescriptions",
                                      "Starts serving the time to other computers on port 13.");
}

QString CloseDescription(bool tray)
{
    return tray ? QCoreApplication::translate(
                      "bw::SpokenDescriptions",
                      "Hides this window; Bellwarden keeps running in the notification area.")
                : QCoreApplication::translate("bw::SpokenDescriptions",
                                              "Minimises this window; Bellwarden keeps running.");
}

} // namespace bw

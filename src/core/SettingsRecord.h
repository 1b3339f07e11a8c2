#pragma once
#include <QString>
#include <vector>

namespace bw {

// The program-wide record of the options and of the last synchronisation's
// results. Counts, switches and the interval are single-precision floats, as
// they have always been stored; the server list is a fixed table.
struct SettingsRecord {
    static constexpr int ServerSlots = 32768;
    // The store writes one empty value past the last name, so the list can
    // hold one name fewer than the index range allows.
    static constexpr int MaxServerNames = 32766;

    float Frequency = 0;       // minutes between synchronisations
    float ActAsClient = 0;     // only exactly 1 switches the client on
    float ActAsServer = 0;     // any nonzero value starts the listener
    double LastDelta = 0;      // clock change of the last synchronisation, in days
    std::vector<QString> Servers = std::vector<QString>(ServerSlots); // host names, entry 0 first
    double LastContact = 0;    // date-time value (days; see DateValue.h)
    QString LastServer;
    float NumberOfServers = 0; // a whole number: entries 0 .. NumberOfServers-1 are in use
    QString FormCaption;
};

} // namespace bw

#pragma once
#include <QString>
#include <cmath>
#include <vector>

namespace bw {

// The program-wide record of the options and of the last synchronisation's
// results. The interval, the two switches and the list's length are kept as
// 32-bit floats, the way the store has always held them; the server list is
// a fixed table.
struct SettingsRecord {
    static constexpr int ServerSlots = 32768;
    // The store writes one empty value past the last name, so the list can
    // hold one name fewer than the index range allows.
    static constexpr int MaxServerNames = 32766;

    float Frequency = 0;   // minutes between synchronisations
    float ActAsClient = 0; // only exactly 1 switches the client on
    float ActAsServer = 0; // any nonzero value starts the listener
    double LastDelta = 0;  // clock change of the last synchronisation, in days
    std::vector<QString> Servers = std::vector<QString>(ServerSlots); // host names, entry 0 first
    double LastContact = 0; // date-time value (days; see DateValue.h)
    QString LastServer;
    float NumberOfServers = 0; // a whole number: entries 0 .. NumberOfServers-1 are in use
    QString FormCaption;
};

// The rules that read the record, each in one place.

// The client runs only when the switch holds exactly 1. The dialog writes 0
// or 1; anything else (a hand-edited -1, 2 or 0.5) is taken as off, so an odd
// value never sets the clock by surprise.
inline bool ClientOn(const SettingsRecord &s)
{
    return s.ActAsClient == 1.0f;
}

// The listener runs for any nonzero value: serving the time changes nothing
// on this machine, so a doubtful value errs towards serving.
inline bool ServerOn(const SettingsRecord &s)
{
    return s.ActAsServer != 0.0f;
}

// The client's timer interval: Frequency is stored in minutes.
inline double IntervalMs(const SettingsRecord &s)
{
    return double(s.Frequency) * 60000.0;
}

// How many entries of the server list are in use: entries 0 .. d with
// d <= NumberOfServers - 1, compared as numbers, and never past the table.
// The options dialog lists exactly these and a walk visits exactly these, so
// a hand-edited count such as 2.5 lists and walks the same two names.
inline int ServersInUse(const SettingsRecord &s)
{
    const double n = double(s.NumberOfServers);
    if (!(n >= 1)) // also NaN
        return 0;
    return n >= double(SettingsRecord::ServerSlots) ? SettingsRecord::ServerSlots : int(std::floor(n));
}

} // namespace bw

#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace bw {

// How one walk over the server list ended.
enum class SyncOutcome {
    Stepped,     // a server answered and the clock was set
    InStep,      // a server answered and the clock was already right
    TooLarge,    // the step was larger than the limit and nobody asked for it: not taken
    Implausible, // the server's time lies before the release date: not taken
    Unreadable,  // a server answered with no date and time in its text
    ClockNotSet, // the platform (or the service, or the user) refused the change
    NoAnswer,    // no server in the list answered
};

// One walk, as the history, the tray tip and the notices show it.
struct SyncRecord {
    QDateTime when;  // local clock when the walk ended
    QString server;  // the list entry that answered, as listed; empty for NoAnswer
    QStringList tried; // NoAnswer: the entries tried, in order
    SyncOutcome outcome = SyncOutcome::NoAnswer;
    // The difference found, with LastDelta's sign (local clock minus the
    // server's time, in seconds): the step taken for Stepped, 0 for InStep,
    // the step not taken for TooLarge and Implausible; none otherwise.
    std::optional<double> deltaSeconds;
    QString detail;  // ClockNotSet: why, in words; may be empty
};

// Where each walk's outcome is kept for the user to read later.
class SyncHistory {
public:
    virtual ~SyncHistory() = default;
    // Adds one walk. False when it could not be kept; the walk goes on anyway.
    virtual bool Append(const SyncRecord &record) = 0;
};

// One line of the history, without its line end:
//   2026-12-15T09:43:12+01:00<TAB>time.example<TAB>-93.700 s<TAB>set: the clock was behind ...
// Time with its offset from UTC, the server as listed (control characters
// and backslashes written as \n, \t, \x01, \\ so a name cannot break the
// line), the difference in seconds with LastDelta's sign or "-", the outcome
// in words.
QString HistoryLine(const SyncRecord &record);

} // namespace bw

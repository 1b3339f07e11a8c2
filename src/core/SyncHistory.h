#pragma once
#include "ClockKeeper.h"
#include "ClockStep.h"
#include "SystemClock.h"

#include <QDateTime>
#include <QLocale>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace bw {

// How one walk over the server list ended.
enum class SyncOutcome {
    Stepped,       // a server answered and the clock was set
    InStep,        // a server answered and the clock was already right
    TooLarge,      // the step was larger than the limit and nobody asked for it: not taken
    Implausible,   // the server's time lies before the release date or from 2100 on: not taken
    ClockNotSet,   // the platform (or the service, or the user) refused the change
    Disagreed,     // the clock read before the release date and two servers disagreed: not taken
    Unconfirmed,   // ... and of a list of several, no second server answered: not taken
    NoAnswer,      // no entry gave a readable reply (or the list is empty)
    KeptElsewhere, // a server answered; another synchroniser keeps the clock: nothing changed
};

// What one entry of the list did when the walk tried it.
enum class EntryFate {
    NotFound,   // the name did not resolve
    Refused,    // every address refused the connection
    Silent,     // no connection within the entry's bound
    Mute,       // accepted, then said nothing within the bound
    Closed,     // accepted, then closed without a reply
    Unreadable, // replied with text that holds no date and time
    Unhealthy,  // replied, and said itself that its time is wrong
    Answered,   // replied with a readable time: the walk ends here
};

struct TriedEntry {
    QString server; // the entry as listed
    EntryFate fate = EntryFate::Silent;
    bool operator==(const TriedEntry &) const = default;
};

// One whole walk, as SyncClient hands it on when the walk ends.
struct SyncRecord {
    QDateTime when;           // local clock when the walk ended
    bool interactive = false; // the user asked for it ("Update Now")
    SyncOutcome outcome = SyncOutcome::NoAnswer;
    QString server; // the entry that answered, as listed; empty for NoAnswer
    // Every entry tried, in order, the answering one last (a dead battery's
    // walk goes on past it).
    QList<TriedEntry> tried;
    // The step taken (Stepped), zero (InStep), or declined (TooLarge,
    // Implausible, ClockNotSet, Disagreed, Unconfirmed, KeptElsewhere); none
    // for NoAnswer.
    std::optional<ClockStep> step;
    // ClockNotSet: the clock's (or service's) refusal and its words.
    ClockResult refusal = ClockResult::Ok;
    QString detail;
    // Stepped and InStep: the instant the clock read once set, which becomes
    // LastContact. Implausible: the instant the server offered.
    QDateTime instant;
    // A reading refined over several connections, or one finer or coarser
    // than a whole second: how far the clock may lie from the server's time
    // once the walk is done, on any path, however its two directions differ
    // (the "±"), and whether the correction was slewed rather than stepped.
    // None for a single reading in whole seconds.
    std::optional<qint64> uncertaintyUsec;
    bool slewed = false;
    // Stepped: what the kernel was told of the clock's error afterwards;
    // empty when nothing was (no bound measured, or no way to tell it).
    QString kernelTold;
    // The clock read before the release date on a walk nobody asked for: the
    // second server asked to confirm `server`, and the step it gave (empty
    // and none when no other entry answered).
    bool deadBattery = false; // the clock read before the release date
    QString witness;
    std::optional<ClockStep> witnessStep;
    // KeptElsewhere: who keeps the clock; `step` is how far it stood off.
    ClockKeeper keeper = ClockKeeper::Us;

    bool Synchronised() const { return outcome == SyncOutcome::Stepped || outcome == SyncOutcome::InStep; }
};

// Where each walk's outcome is kept for the user to read later.
class SyncHistory {
public:
    virtual ~SyncHistory() = default;
    // Adds one walk. False when it could not be kept; the walk goes on anyway.
    virtual bool Append(const SyncRecord &record) = 0;
};

// One line of the history, without its line end:
//   2026-12-15T09:43:12+01:00<TAB>time.example<TAB>+93.700 s<TAB>set: the clock was behind ...
// Time with its offset from UTC, the server as listed (control characters
// and backslashes written as \n, \t, \x01, \\ so a name cannot break the
// line), the step in seconds (forward positive) or "-", the outcome in words.
QString HistoryLine(const SyncRecord &record);

// What a synchronisation did to the clock, as the tip and the history say it:
// the step's text, and for a refined reading the step to the millisecond
// under a second with its uncertainty: "moved forward 12 ms ±3 ms (slewed)",
// "not moved ±4 ms".
QString CorrectionText(const SyncRecord &record, const QLocale &locale = QLocale());

// A size under a second in whole milliseconds ("12 ms"), from a second on
// in seconds to a tenth ("5.5 s"); the sign is dropped.
QString BoundText(qint64 usec, const QLocale &locale = QLocale());

// What an entry did, in a few words: "silent", "closed without a reply".
QString FateWords(EntryFate fate, const QLocale &locale = QLocale());
// The entries with what each did, the first `shown` of them, then how many
// more: "a.example (silent), b.example (refused) and 12 more".
QString TriedText(const QList<TriedEntry> &tried, int shown = 5, const QLocale &locale = QLocale());

} // namespace bw

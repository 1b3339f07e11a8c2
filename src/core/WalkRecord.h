#pragma once
#include "ClockDecider.h"
#include "SyncHistory.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace bw {

// One server's answer as a walk kept it.
struct WalkReply {
    QString server; // as listed
    Measurement measured;
};

// What the clock said of a change a walk asked for.
struct WalkCorrection {
    ClockOutcome outcome;
    bool interactive = false; // the change went with the user's consent
    QDateTime instant;        // what the clock reads once the change is made
};

// Everything a walk learnt on its way, gathered as it went and turned into
// its record once, when it ends.
struct WalkFacts {
    SyncOutcome outcome = SyncOutcome::NoAnswer;
    bool interactive = false; // the user asked for the walk
    QList<TriedEntry> tried;
    std::optional<WalkReply> reply; // the answer that decided
    ClockAction action;             // ... and what it decided
    bool deadBattery = false;       // a first answer on a clock before the release date
    std::optional<WalkReply> witness;
    std::optional<qint64> uncertaintyUsec;
    std::optional<WalkCorrection> corrected;
    QDateTime foundRight;                 // InStep: the local clock when found right
    QDateTime when;                       // the local clock when the walk ended
    ClockKeeper keeper = ClockKeeper::Us; // who kept the clock when the walk decided
};

SyncRecord BuildRecord(const WalkFacts &facts);

} // namespace bw

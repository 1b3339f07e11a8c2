#pragma once
#include "ClockKeeper.h"
#include "SyncFeedback.h"
#include "SyncHistory.h"

#include <QLocale>
#include <QString>

namespace bw::KeeperFeedback {

// How far the clock stood from the server while someone else kept it:
// "time.example is 12 ms ahead ±3 ms", "... 5 s behind".
QString StandsOff(const SyncRecord &record, const QLocale &locale = QLocale());

// The history's words for such a walk (fixed English, for scripts).
QString HistoryWords(const SyncRecord &record);

// The tip's line: "Kept by the system's time service; at 08:43 time.example
// was 12 ms ahead". `at` is the walk's time as the tip shows it.
QString TipLine(const SyncRecord &record, const QString &at, const QLocale &locale = QLocale());

// Told once a run: who keeps the clock, what the walk measured and, where
// timedated keeps it, that the notice's action hands the clock over.
NoticeText KeptNotice(const SyncRecord &record, const QLocale &locale = QLocale());
QString KeptSummary();

// The notice's action.
QString HandOverAction();
// Handing over failed: timedated's (or polkit's) refusal, in its words.
NoticeText HandOverFailedNotice(const QString &why);

// "Update Now" while someone else keeps the clock asks first.
QString UpdateNowQuestion(ClockKeeper keeper);

} // namespace bw::KeeperFeedback

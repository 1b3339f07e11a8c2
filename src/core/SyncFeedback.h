#pragma once
#include "ClockPolicy.h"
#include "SyncHistory.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace bw {

// Tells the user something that needs no answer: the tray's balloon, the
// desktop's notification service, or standard error where neither exists.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void Notify(const QString &title, const QString &body) = 0;
};

// A notice ready to show.
struct NoticeText {
    QString title;
    QString body;
    bool operator==(const NoticeText &) const = default;
};

// The texts the user sees about synchronisation, kept together so the tray
// tip, the notices and the history say the same thing.
namespace SyncFeedback {

// The title of every notice, and the tip's first line.
inline constexpr const char *Title = "Bellwarden";

// The tray tip: "Bellwarden", then on a second line the last walk's outcome,
// "Synchronised 08:43 from time.example, +93.7 s" (LastDelta's sign: the
// clock was 93.7 s ahead and has been moved back) or "No server answered at
// 08:43". Before any walk, "Bellwarden" alone. Times are the local hour and
// minute; the number uses the locale's decimal separator.
QString TrayTip(const std::optional<SyncRecord> &last, const QLocale &locale = QLocale());

// The difference in seconds as the tip shows it: "+93.7 s", "-0.4 s", "0.0 s".
QString DeltaText(double deltaSeconds, const QLocale &locale = QLocale());

// At start, when the client is on and the list holds no server: nothing
// would ever be synchronised, and nothing else would say so.
std::optional<NoticeText> NoServersNotice(bool clientOn, int serverCount);

// A walk in which no server answered, naming the servers tried (the first
// few, then how many more).
NoticeText NoAnswerNotice(const QStringList &tried);

// A step larger than the limit that a scheduled or start-up walk did not
// take: which server, and how far ahead or behind it is.
NoticeText TooLargeNotice(const QString &server, qint64 correctionUsec);

} // namespace SyncFeedback

// The record of a walk that got a reading from `server` and decided `d`:
// Step -> Stepped with the step, NoStep -> InStep with 0, TooLarge and
// Implausible with the step not taken; the difference always with
// LastDelta's sign, in seconds. A step the clock then refuses is to be
// turned into ClockNotSet by the caller.
SyncRecord WalkRecord(const ClockDecision &d, const QString &server, const QDateTime &when);

// Lets the "no server answered" notice through once per run of failed
// walks: the first walk that fails after a success (or after start) tells
// the user, the ones after it stay quiet, and a walk in which a server
// answered (whatever it said) lets the next failure through again. Walks
// that tried no server at all neither tell nor re-arm.
class FailedWalkGate {
public:
    // True when this walk's failure is to be told.
    bool ShouldTell(const SyncRecord &walk);

private:
    bool told_ = false;
};

} // namespace bw

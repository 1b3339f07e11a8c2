#pragma once
#include "SyncHistory.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace bw {

// Tells the user something that needs no answer: the tray's balloon, the
// desktop's notification service, or standard error where neither exists.
// The title is the notice's summary, what happened in a few words.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void Notify(const QString &title, const QString &body) = 0;
    // A notice about something that went wrong: where the desktop can, it
    // offers "Update Now" and "Help" with it.
    virtual void NotifyFailure(const QString &title, const QString &body) { Notify(title, body); }
    // A notice that the system's time service keeps the clock: where the
    // desktop can, it offers to hand the clock to this program.
    virtual void NotifyHandOver(const QString &title, const QString &body) { Notify(title, body); }
};

// What the user chose in a notice: the notice itself (opens the Server
// Manager), or one of a failure notice's actions.
enum class NoticeAction { Open, UpdateNow, Help, HandOver };

// A notice ready to show.
struct NoticeText {
    QString title;
    QString body;
    bool failure = false;
    // Offers to hand the clock from the system's time service to this program.
    bool handOver = false;
    bool operator==(const NoticeText &) const = default;
};

// The words the user sees about synchronisation, kept together so the tray
// tip, the notices and the history say the same thing. A step is always
// named by where the clock moved: "moved forward 29.6 s".
namespace SyncFeedback {

// The title of every notice, and the tip's first line.
inline constexpr const char *Title = "Bellwarden";

// The tray tip: "Bellwarden", then on a second line the last walk's outcome,
// "Synchronised 08:43 from time.example, moved back 1 min 33 s" or "No
// server answered at 08:43"; then `trouble`, when given, on a line of its
// own. Before any walk, "Bellwarden" alone. Times are the local hour and
// minute; numbers use the locale's decimal separator.
// While a walk runs (`walkingWith` names its server) the second line is
// "Synchronising with <server>…" instead.
QString TrayTip(const std::optional<SyncRecord> &last, const QString &trouble = {},
                const QLocale &locale = QLocale(), const QString &walkingWith = {});

// Right after start-up, with the client switched on and no server listed:
// nothing would ever be synchronised, and nothing else would say so.
// Whether the tray is to show that the last walk failed or was refused: no
// server gave a readable reply, or the time it gave was not taken.
bool NeedsAttention(const SyncRecord &record);

std::optional<NoticeText> NoServersNotice(bool clientOn, int serverCount);
// "Update Now" with an empty list.
NoticeText EmptyListNotice();

// A walk in which no entry gave a readable reply: what each one did (the
// first few, then how many more).
NoticeText NoAnswerNotice(const QList<TriedEntry> &tried);

// Entries whose reply held no date and time, passed over by a walk.
NoticeText UnreadableNotice(const QStringList &servers);

// A clock before the release date, and the second server asked gave another
// time: both answers, nothing changed.
NoticeText DisagreedNotice(const SyncRecord &record);
// A clock before the release date set on the only answer there was, from a
// list of one: the server and the new time.
NoticeText OneServerNotice(const SyncRecord &record);
// A clock before the release date, and no other server in the list answered
// to confirm the one that did: the time it gave, nothing changed, and that
// Update Now takes it.
NoticeText UnconfirmedNotice(const SyncRecord &record);

// A step larger than the limit that a scheduled or start-up walk did not take.
NoticeText TooLargeNotice(const QString &server, ClockStep step);

// A walk whose reading was refused: by the rules (Implausible) or by the
// clock or its service (ClockNotSet). Names no internal identifier.
NoticeText RefusedNotice(const SyncRecord &record);

// The clock service is missing: this user may not set the clock, and
// nothing on this computer can do it for them.
NoticeText ServiceMissingNotice();

// The result of a walk could not be kept: in the settings store, or in
// the history. `why` may be empty.
NoticeText NotSavedNotice(const QString &why);
NoticeText NoHistoryNotice();

// A walk the user asked for that set the clock or found it right: the
// server, and how far the clock moved with its bound.
NoticeText SynchronisedNotice(const SyncRecord &record, const QLocale &locale = QLocale());

// The summaries the notices carry, saying what happened: "Clock moved
// forward 5.0 s", "Clock left alone", "Synchronisation failed", ...
QString MovedSummary(const SyncRecord &record, const QLocale &locale = QLocale());
enum class Summary {
    Failed,
    ServiceMissing,
    NoServer,
    Unreadable,
    NotSaved,
    NoHistory,
    Unconfirmed,
    NotServed, // the daytime listener could not listen
};
QString SummaryText(Summary summary);
// `notice` under `summary`; a failure's notice offers "Update Now" and "Help".
NoticeText Summarised(NoticeText notice, const QString &summary, bool failure = false);
NoticeText Summarised(NoticeText notice, Summary summary, bool failure = false);

} // namespace SyncFeedback

} // namespace bw

/*
 * Turns the record of a finished synchronisation into text for the user: one line for the tray
 * tip, and longer notices with a title and a body. TrayTip goes through OutcomeLine, which picks a
 * sentence by outcome and hands refusals to RefusalWords; the notice functions word the same cases
 * at length and wrap the result with Notice. A caller can then pass a notice to Summarised to give
 * it a more specific title and a failure flag, and ask NeedsAttention whether an outcome is bad
 * news. The functions keep no state between calls, so the text depends on the arguments, the
 * locale and the installed translation.
 */
#include "SyncFeedback.h"

#include "ClockPolicy.h"
#include "KeeperFeedback.h"
#include "ReleaseFloor.h"

#include <QCoreApplication>

namespace bw {

namespace SyncFeedback {

namespace {

// A list of 30000 names does not fit in a notice.
constexpr int kNamesShown = 5;

// Fills in the title and body alone; the failure flag keeps the default its type gives it until
// Summarised sets it.
NoticeText Notice(const QString &body)
{
    return {QLatin1String(Title), body};
}

// The refusal in a few words, for the tip; empty where the generic words do.
QString RefusalWords(const SyncRecord &r)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a result added later. The results that merely break share the generic phrase after the
    // switch.
    switch (r.refusal) {
    case ClockResult::NotPermitted:
        return QCoreApplication::translate("bw::SyncFeedback", "the clock service is not installed");
    case ClockResult::Forbidden:
        return QCoreApplication::translate("bw::SyncFeedback", "the clock may not be set on this machine");
    case ClockResult::Unavailable:
        return QCoreApplication::translate("bw::SyncFeedback", "the clock service is not available");
    case ClockResult::Busy:
        return QCoreApplication::translate("bw::SyncFeedback", "the clock service is busy");
    case ClockResult::NotAuthorized:
        return QCoreApplication::translate("bw::SyncFeedback", "this user may not set the clock");
    // Both refusals are lifted by the same consent, so the tip words them alike; RefusedNotice has
    // the room to tell a large step from a spent budget.
    case ClockResult::StepTooLarge:
    case ClockResult::BudgetSpent:
        return QCoreApplication::translate("bw::SyncFeedback", "it needs an administrator's consent");
    case ClockResult::RateLimited:
        return QCoreApplication::translate("bw::SyncFeedback", "the clock was changed too often");
    case ClockResult::Implausible:
    case ClockResult::Invalid:
    case ClockResult::Failed:
    case ClockResult::Ok:
        break;
    }
    return QCoreApplication::translate("bw::SyncFeedback", "the clock could not be set");
}

bool BeyondCeiling(const SyncRecord &r)
{
    // The ceiling second itself already counts as beyond. An invalid instant does not, so the
    // callers then word the time as lying before the release date.
    return r.instant.isValid() && r.instant.toSecsSinceEpoch() >= BW_CLOCK_CEILING_SECONDS;
}

// Gives the reason as a clause that RefusedNotice places inside its own sentence. OutcomeLine
// makes the same BeyondCeiling test but uses shorter words, so the tip and the notice name the
// same side of the allowed range.
QString ImplausibleWhere(const SyncRecord &r)
{
    return BeyondCeiling(r)
        ? QCoreApplication::translate("bw::SyncFeedback",
                                      "it lies in 2100 or later, where this program sets "
                                      "no clock")
        : QCoreApplication::translate("bw::SyncFeedback",
                                      "it lies before %1, the release date of this "
                                      "program, where no correct clock can be")
              .arg(QLatin1String(BW_RELEASE_DATE));
}

QString OutcomeLine(const SyncRecord &r, const QLocale &locale)
{
    // The reader's own short time; the C locale's would carry seconds.
    const QTime time = r.when.toLocalTime().time();
    const QString at = locale.language() == QLocale::C ? time.toString(QStringLiteral("HH:mm"))
                                                       : locale.toString(time, QLocale::ShortFormat);
    // A record may carry no step. A default one stands in, so the cases below can read it without
    // testing the optional first.
    const ClockStep step = r.step.value_or(ClockStep{});
    switch (r.outcome) {
    case SyncOutcome::Stepped:
    case SyncOutcome::InStep:
        // The strings go into one arg() call, which replaces the placeholders in a single pass.
        // With chained calls, a server name containing %3 would have that part replaced by the
        // correction text.
        return QCoreApplication::translate("bw::SyncFeedback", "Synchronised %1 from %2, %3")
            .arg(at, r.server, CorrectionText(r, locale));
    case SyncOutcome::NoAnswer:
        return QCoreApplication::translate("bw::SyncFeedback", "No server answered at %1").arg(at);
    case SyncOutcome::KeptElsewhere:
        return KeeperFeedback::TipLine(r, at, locale);
    case SyncOutcome::TooLarge:
        // TooLargeNotice makes the same test, so the tip and the notice agree on whether Update
        // Now is offered. Without the offer the tip blames the server's time and leaves out the
        // size of the step.
        if (!InvitesUpdateNow(step.Usec()))
            return QCoreApplication::translate("bw::SyncFeedback",
                                               "Not synchronised at %1: %2's time looks wrong")
                .arg(at, r.server);
        return QCoreApplication::translate(
                   "bw::SyncFeedback",
                   "Not synchronised at %1: the clock would have %2; Update Now takes it")
            .arg(at, step.Text(locale));
    case SyncOutcome::Disagreed:
        return QCoreApplication::translate("bw::SyncFeedback", "Not synchronised at %1: %2 and %3 disagree")
            .arg(at, r.server, r.witness);
    case SyncOutcome::Unconfirmed:
        return QCoreApplication::translate(
                   "bw::SyncFeedback",
                   "Not synchronised at %1: no second server confirmed %2's time; Update Now takes it")
            .arg(at, r.server);
    case SyncOutcome::Implausible:
        return QCoreApplication::translate("bw::SyncFeedback", "Not synchronised at %1: %2 gave a time %3")
            .arg(at, r.server,
                 BeyondCeiling(r) ? QCoreApplication::translate("bw::SyncFeedback", "in 2100 or later")
                                  : QCoreApplication::translate("bw::SyncFeedback", "before %1")
                                        .arg(QLatin1String(BW_RELEASE_DATE)));
    case SyncOutcome::ClockNotSet:
        return QCoreApplication::translate("bw::SyncFeedback", "Not synchronised at %1: %2")
            .arg(at, RefusalWords(r));
    }
    // Each outcome named above returns from its own case, so this is reached only by a value
    // outside them.
    return {};
}

} // namespace

QString TrayTip(const std::optional<SyncRecord> &last, const QString &trouble, const QLocale &locale,
                const QString &walkingWith)
{
    QString tip = QLatin1String(Title);
    // A walk in progress takes the place of the last result, since the two would compete for the
    // same line. Trouble is added in either case, so the tip has between one and three parts:
    // title, walk or last outcome, trouble.
    if (!walkingWith.isEmpty())
        tip += u'\n' +
            QCoreApplication::translate("bw::SyncFeedback", "Synchronising with %1\u2026").arg(walkingWith);
    else if (last)
        tip += u'\n' + OutcomeLine(*last, locale);
    if (!trouble.isEmpty())
        tip += u'\n' + trouble;
    return tip;
}

std::optional<NoticeText> NoServersNotice(bool clientOn, int serverCount)
{
    // Nothing is said while the client is off, because an empty list then has no effect on the
    // clock, nor when there is at least one server. With the client on and a count of 0 the notice
    // is returned.
    if (!clientOn || serverCount > 0)
        return std::nullopt;
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "\"Act as client\" is on, but the server list is empty, so the "
                                    "clock is never synchronised. Add a server in Options."));
}

// Unlike NoServersNotice this tests nothing and does not mention the client switch, so the caller
// must already know that the list is empty.
NoticeText EmptyListNotice()
{
    return Notice(QCoreApplication::translate("bw::SyncFeedback",
                                              "There is no server to ask: the server list is empty. Add a "
                                              "server in Options."));
}

NoticeText NoAnswerNotice(const QList<TriedEntry> &tried)
{
    // The list of tried entries is worded by TriedText, which is handed the same limit of names
    // that UnreadableNotice applies itself.
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "No server answered (tried %1). The clock was not set; Bellwarden "
                                    "keeps trying and tells you again once a server has answered.")
            .arg(TriedText(tried, kNamesShown)));
}

NoticeText UnreadableNotice(const QStringList &servers)
{
    // mid() returns the whole list when it is shorter than the limit. Seven servers give five
    // names followed by " and 2 more"; exactly five give the names with nothing after them.
    QStringList shown = servers.mid(0, kNamesShown);
    QString names = shown.join(QStringLiteral(", "));
    if (servers.size() > kNamesShown)
        names += QCoreApplication::translate("bw::SyncFeedback", " and %1 more")
                     .arg(servers.size() - kNamesShown);
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "The reply of %1 held no date and time that Bellwarden can read, "
                                    "so the next server in the list was asked. This is not shown "
                                    "again until the next start.")
            .arg(names));
}

namespace {
// A date and time to the second in the reader's own form; the C locale
// keeps the ISO form.
QString InstantText(const QDateTime &at, const QLocale &locale = QLocale())
{
    if (locale.language() == QLocale::C)
        return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Short time formats usually stop at the minutes, and two offered times that differ by seconds
    // would then look the same. The seconds are put right after the minutes, so "h:mm AP" becomes
    // "h:mm:ss AP" and the AM/PM mark stays at the end.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    if (!time.contains(u's'))
        time.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(at.date(), QLocale::ShortFormat) + u' ' + locale.toString(at.time(), time);
}

QString TimeOffered(const SyncRecord &r, ClockStep step)
{
    // The time the server gave, as the clock would have read it at the walk's end.
    return InstantText(r.when.addMSecs(step.Usec() / 1000));
}
} // namespace

NoticeText DisagreedNotice(const SyncRecord &r)
{
    // Both steps are applied to the same r.when, so the two times shown differ by exactly what the
    // servers disagree on, apart from the dropped fractions. With the clock at 12:00:00, steps of
    // +2 s and +1 h read 12:00:02 and 13:00:00.
    const ClockStep first = r.step.value_or(ClockStep{});
    const ClockStep second = r.witnessStep.value_or(ClockStep{});
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "This computer's clock reads before %1, so %2 was checked against "
                                    "%3. They disagree: %2 gave %4 and %3 gave %5. The clock was not "
                                    "set.")
            .arg(QLatin1String(BW_RELEASE_DATE), r.server, r.witness, TimeOffered(r, first),
                 TimeOffered(r, second)));
}

NoticeText OneServerNotice(const SyncRecord &r)
{
    // The time shown is the recorded instant itself, while the notices about a time that was not
    // taken work it out from r.when and the step.
    return Notice(QCoreApplication::translate("bw::SyncFeedback",
                                              "This computer's clock read before %1 and no second server "
                                              "answered, so the clock was set from %2 alone, to %3.")
                      .arg(QLatin1String(BW_RELEASE_DATE), r.server, InstantText(r.instant)));
}

NoticeText UnconfirmedNotice(const SyncRecord &r)
{
    // %2 appears twice and takes the server's name in both places, so a translation may repeat or
    // reorder the placeholders freely.
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "This computer's clock reads before %1. %2 gave %3, but no "
                                    "other server in the list answered to confirm it, so the "
                                    "clock was not set. Choose Update Now to set it from %2.")
            .arg(QLatin1String(BW_RELEASE_DATE), r.server, TimeOffered(r, r.step.value_or(ClockStep{}))));
}

NoticeText TooLargeNotice(const QString &server, ClockStep step)
{
    // A step that Update Now should not be used for gets a text that points to the server list
    // instead. Only the second text says what the clock would have done, since there the user is
    // asked to accept it.
    if (!InvitesUpdateNow(step.Usec()))
        return Notice(
            QCoreApplication::translate("bw::SyncFeedback",
                                        "%1 is %2 of this computer's clock. Its time looks wrong, so "
                                        "the clock was not set. Check the server list in Options.")
                .arg(server, DescribeCorrection(step.Usec())));
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "%1 is %2 of this computer's clock: the clock would have %3. A "
                                    "step this large is not taken by itself: choose Update Now to "
                                    "set the clock from it.")
            .arg(server, DescribeCorrection(step.Usec()), step.Text()));
}

// Words a clock change that was refused, by the reason in r.refusal. Most cases only fill in the
// body, and the closing remark that nothing was recorded is added once at the end. The cases that
// may pass without the user's help also add that the next synchronisation tries again, which comes
// before that remark.
NoticeText RefusedNotice(const SyncRecord &r)
{
    // Both tails begin with a space because they are appended straight after a full stop.
    const QString nothing = QCoreApplication::translate("bw::SyncFeedback", " Nothing was recorded.");
    const QString again = QCoreApplication::translate("bw::SyncFeedback",
                                                      " The next synchronisation tries again.");
    const QString step = r.step.value_or(ClockStep{}).Text();
    QString body;
    switch (r.refusal) {
    case ClockResult::NotPermitted:
        // Returns at once, so this text goes out without the closing remark and is the same one a
        // direct call to ServiceMissingNotice gives.
        return ServiceMissingNotice();
    case ClockResult::Forbidden:
        // The service is there and was allowed; the kernel said no to it.
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The clock was not set from %1: the clock may not be set on "
                                           "this machine (%2). A container or virtual machine takes its "
                                           "time from its host.")
                   .arg(r.server,
                        r.detail.isEmpty()
                            ? QCoreApplication::translate("bw::SyncFeedback", "the system refused")
                            : r.detail);
        break;
    case ClockResult::Implausible:
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The time from %1 was refused: %2. The clock was not set.")
                   .arg(r.server, ImplausibleWhere(r));
        break;
    case ClockResult::NotAuthorized:
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The clock was not set from %1: this user may not change the "
                                           "system time. Your administrator decides who may; Help explains "
                                           "how.")
                   .arg(r.server);
        break;
    case ClockResult::StepTooLarge:
    case ClockResult::BudgetSpent:
        // This test must come before the one for a spent budget: both texts below it tell the user
        // to choose Update Now, which is what an interactive walk has just done.
        if (r.interactive) {
            // The user's own walk asked with consent and was still refused:
            // pointing at "Update Now" again would send them round in a circle.
            body = QCoreApplication::translate(
                       "bw::SyncFeedback",
                       "The clock was not set from %1: it needs an administrator's "
                       "consent, and none was given: no password prompt could be shown "
                       "(no authentication agent runs in this session), it was "
                       "dismissed, or this user may not be given it. Help explains "
                       "how to allow it.")
                       .arg(r.server);
            break;
        }
        // A spent budget is about the day's total and not about this step, so its text leaves the
        // size of the step out. What remains below is StepTooLarge, where the size is the reason
        // and is shown.
        if (r.refusal == ClockResult::BudgetSpent) {
            body =
                QCoreApplication::translate("bw::SyncFeedback",
                                            "The clock was not set from %1: it has been changed as much "
                                            "today as it may be without asking. Choose \"Update Now\" to "
                                            "set it.")
                    .arg(r.server);
            break;
        }
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The clock was not set from %1: it would have %2, a larger step "
                                           "than is taken without an administrator's consent. Choose "
                                           "\"Update Now\" to take it: it will ask for an administrator's "
                                           "password.")
                   .arg(r.server, step);
        break;
    // The body, then the promise to try again, then the closing remark: "... in the last minute.
    // The next synchronisation tries again. Nothing was recorded."
    case ClockResult::RateLimited:
        // Said alike whether the service or this program's own limit refused it.
        body =
            QCoreApplication::translate("bw::SyncFeedback",
                                        "The clock was not set from %1: it was changed too many times in "
                                        "the last minute.")
                .arg(r.server) +
            again;
        break;
    case ClockResult::Unavailable:
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The clock was not set from %1: the clock service is not "
                                           "available.")
                   .arg(r.server) +
            again;
        break;
    case ClockResult::Busy:
        body = QCoreApplication::translate("bw::SyncFeedback",
                                           "The clock was not set from %1: the clock service is busy with "
                                           "earlier requests.")
                   .arg(r.server) +
            again;
        break;
    // These have no wording of their own, so the recorded detail is the explanation, with a
    // general phrase when it is empty. Ok is listed so that the switch covers it and the body is
    // filled in for it too.
    case ClockResult::Invalid:
    case ClockResult::Failed:
    case ClockResult::Ok:
        body = QCoreApplication::translate("bw::SyncFeedback", "The clock was not set from %1: %2.")
                   .arg(r.server,
                        r.detail.isEmpty()
                            ? QCoreApplication::translate("bw::SyncFeedback", "the change failed")
                            : r.detail);
        break;
    }
    return Notice(body + nothing);
}

NoticeText ServiceMissingNotice()
{
    return Notice(
        QCoreApplication::translate("bw::SyncFeedback",
                                    "Bellwarden cannot set this computer's clock: its clock service "
                                    "is not installed. Help explains how."));
}

NoticeText NotSavedNotice(const QString &why)
{
    // The reason brings its own leading space and brackets, so the sentence reads well both ways:
    // "the result." without one, and "the result (disk full)." when the reason is "disk full".
    return Notice(QCoreApplication::translate("bw::SyncFeedback",
                                              "Bellwarden synchronised the clock but could not save the "
                                              "result%1. Options shows the last result that was saved.")
                      .arg(why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'));
}

NoticeText NoHistoryNotice()
{
    return Notice(QCoreApplication::translate("bw::SyncFeedback",
                                              "The synchronisation history could not be written; "
                                              "synchronisation goes on without it."));
}

NoticeText SynchronisedNotice(const SyncRecord &r, const QLocale &locale)
{
    // Any outcome other than InStep is worded as a clock that was set, so this is meant for
    // records whose outcome is Stepped or InStep. The placeholders are left open here and filled
    // in below, because both sentences take the server and the correction in the same order.
    const QString body = r.outcome == SyncOutcome::InStep
        ? QCoreApplication::translate("bw::SyncFeedback",
                                      "The clock already agrees with %1 (%2), so it was left alone.")
        : QCoreApplication::translate("bw::SyncFeedback", "The clock was set from %1: it %2.");
    // The title already says what happened to the clock, so this notice needs no pass through
    // Summarised, which would replace it.
    return {MovedSummary(r, locale), body.arg(r.server, CorrectionText(r, locale)), false};
}

QString MovedSummary(const SyncRecord &r, const QLocale &locale)
{
    if (r.outcome == SyncOutcome::InStep)
        return QCoreApplication::translate("bw::SyncFeedback", "Clock left alone");
    // The bound belongs in the body; the summary stays short.
    const QString moved = CorrectionText(r, locale);
    // The text is cut at the plus-minus sign and the space before it is trimmed: "A ±B" would give
    // "Clock A". When there is no sign, indexOf() returns -1 and the whole text is used.
    const qsizetype bound = moved.indexOf(u'\u00b1');
    return QCoreApplication::translate("bw::SyncFeedback", "Clock %1")
        .arg(bound < 0 ? moved : moved.left(bound).trimmed());
}

QString SummaryText(Summary summary)
{
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools. The static table holds the
    // untranslated words and each call translates its row, so a translation installed after the
    // first call still takes effect.
    static const struct {
        Summary summary;
        const char *text;
    } summaries[] = {
        {Summary::Failed, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Synchronisation failed")},
        {Summary::ServiceMissing, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Clock service not installed")},
        {Summary::NoServer, QT_TRANSLATE_NOOP("bw::SyncFeedback", "No server to ask")},
        {Summary::Unreadable, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Unreadable server reply")},
        {Summary::NotSaved, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Result not saved")},
        {Summary::NoHistory, QT_TRANSLATE_NOOP("bw::SyncFeedback", "History not written")},
        {Summary::Unconfirmed, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Time not confirmed")},
        {Summary::NotServed, QT_TRANSLATE_NOOP("bw::SyncFeedback", "Port 13 not served")},
    };
    for (const auto &row : summaries) {
        if (row.summary == summary)
            return QCoreApplication::translate("bw::SyncFeedback", row.text);
    }
    // A summary without a row gets the first row's words, so the general failure text has to stay
    // first in the table.
    return QCoreApplication::translate("bw::SyncFeedback", summaries[0].text);
}

// Looks up the words for a fixed summary and leaves the rest to the overload below, which also
// accepts a ready-made title.
NoticeText Summarised(NoticeText notice, Summary summary, bool failure)
{
    return Summarised(std::move(notice), SummaryText(summary), failure);
}

// Works on its own copy of the notice, replacing the title and the failure flag and leaving the
// body alone. A caller that wants to keep the original passes a copy; one that does not can move
// it in.
NoticeText Summarised(NoticeText notice, const QString &summary, bool failure)
{
    notice.title = summary;
    notice.failure = failure;
    return notice;
}

bool NeedsAttention(const SyncRecord &record)
{
    switch (record.outcome) {
    case SyncOutcome::Stepped:
    case SyncOutcome::InStep:
    // The clock being kept by something else is a normal state and not a failed synchronisation,
    // so it ranks with the successes.
    case SyncOutcome::KeptElsewhere:
        return false;
    case SyncOutcome::TooLarge:
    case SyncOutcome::Implausible:
    case SyncOutcome::ClockNotSet:
    case SyncOutcome::NoAnswer:
    case SyncOutcome::Disagreed:
    case SyncOutcome::Unconfirmed:
        return true;
    }
    // A value outside the cases above counts as needing attention, so an unknown outcome is not
    // passed over in silence.
    return true;
}

} // namespace SyncFeedback

} // namespace bw

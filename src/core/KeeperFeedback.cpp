/*
 * Builds the texts for a clock that another service keeps: history line, tip, notices and the
 * question before a single update. The record's keeper chooses the wording: KernelReports speaks
 * of another program, any other value of the system's time service. The offset phrase comes from
 * Offset, directly in HistoryWords and through StandsOff in the tip and the notice. Nothing here
 * touches the clock or alters the record.
 */
#include "KeeperFeedback.h"

#include "ClockPolicy.h"
#include "Words.h"

#include <cstdlib>

namespace bw::KeeperFeedback {

namespace {

// The context has to stay the same as in the QT_TRANSLATE_NOOP marks below, because translations
// are filed under context and source text together.
QString Words(const QLocale &locale, const char *source)
{
    return WordsFor(locale, "bw::KeeperFeedback", source);
}

// "12 ms ahead", "5 s behind": the server relative to the local clock.
QString Offset(qint64 usec, const QLocale &locale)
{
    // DescribeCorrection works in whole units and would show 400000 microseconds as "0 s", so
    // anything under a second goes to BoundText instead. An offset of exactly 0 counts as ahead.
    if (std::llabs(usec) >= 1000000)
        return DescribeCorrection(usec, locale);
    return (usec >= 0 ? Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "%1 ahead"))
                      : Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "%1 behind")))
        .arg(BoundText(usec, locale));
}
} // namespace

QString StandsOff(const SyncRecord &r, const QLocale &locale)
{
    // A record without a step reads as an offset of 0. Both values go into one arg() call, so a
    // percent sign and digit in the server's name are not taken for a placeholder.
    QString text = Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "%1 is %2"))
                       .arg(r.server, Offset(r.step.value_or(ClockStep{}).Usec(), locale));
    // With no uncertainty recorded the ± part is left out, rather than claiming an error of 0.
    if (r.uncertaintyUsec)
        text += QStringLiteral(" \u00b1") + BoundText(*r.uncertaintyUsec, locale);
    return text;
}

QString HistoryWords(const SyncRecord &r)
{
    // The C locale and the untranslated literals keep history lines independent of the user's
    // language, unlike StandsOff.
    const QLocale c = QLocale::c();
    QString text = r.keeper == ClockKeeper::KernelReports
        ? QStringLiteral("left alone: kept by another synchroniser (the kernel reports the clock "
                         "synchronised); the server is ")
        : QStringLiteral("left alone: kept by the system's time service; the server is ");
    text += Offset(r.step.value_or(ClockStep{}).Usec(), c);
    if (r.uncertaintyUsec)
        text += QStringLiteral(" \u00b1") + BoundText(*r.uncertaintyUsec, c);
    return text;
}

QString TipLine(const SyncRecord &r, const QString &at, const QLocale &locale)
{
    const QString who = r.keeper == ClockKeeper::KernelReports
        ? Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "Kept by another synchroniser"))
        : Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "Kept by the system's time service"));
    // All three go in with one call, since StandsOff's text carries a server name that must not be
    // searched for placeholders. The caller formats `at` beforehand.
    return Words(locale, QT_TRANSLATE_NOOP("bw::KeeperFeedback", "%1; at %2 %3"))
        .arg(who, at, StandsOff(r, locale));
}

NoticeText KeptNotice(const SyncRecord &r, const QLocale &locale)
{
    NoticeText notice;
    notice.title = KeptSummary();
    if (r.keeper == ClockKeeper::KernelReports) {
        notice.body =
            Words(locale,
                  QT_TRANSLATE_NOOP("bw::KeeperFeedback",
                                    "Another program keeps this computer's clock: the kernel reports "
                                    "it synchronised. Bellwarden changes nothing by itself and only "
                                    "shows how far the clock stands from its servers: %1. Stop that "
                                    "program to have Bellwarden keep the clock."))
                .arg(StandsOff(r, locale));
        // Leaves before handOver is set: the user has to stop the other program, as the text says,
        // and there is no automatic time to switch off from here.
        return notice;
    }
    // The quoted label comes from HandOverAction, so the sentence follows if that wording changes.
    notice.body =
        Words(locale,
              QT_TRANSLATE_NOOP("bw::KeeperFeedback",
                                "The system's time service keeps this computer's clock (automatic "
                                "date and time is on). Bellwarden changes nothing by itself and only "
                                "shows how far the clock stands from its servers: %1. Choose \"%2\" "
                                "to turn the system's automatic time off and have Bellwarden keep "
                                "the clock."))
            .arg(StandsOff(r, locale), HandOverAction());
    notice.handOver = true;
    return notice;
}

// Goes through the application's installed translators and takes no locale, so the `locale` given
// to KeptNotice does not reach its title.
QString KeptSummary()
{
    return QCoreApplication::translate("bw::KeeperFeedback", "Clock kept by another service");
}

QString HandOverAction()
{
    return QCoreApplication::translate("bw::KeeperFeedback", "Let Bellwarden Keep the Clock");
}

NoticeText HandOverFailedNotice(const QString &why)
{
    NoticeText notice;
    notice.title = QCoreApplication::translate("bw::KeeperFeedback", "Clock not handed over");
    // An empty reason gets its own sentence, which avoids an empty pair of parentheses.
    notice.body = why.isEmpty()
        ? QCoreApplication::translate("bw::KeeperFeedback",
                                      "The system's automatic time could not be turned off; it keeps "
                                      "the clock.")
        : QCoreApplication::translate("bw::KeeperFeedback",
                                      "The system's automatic time could not be turned off (%1); it "
                                      "keeps the clock.")
              .arg(why);
    notice.failure = true;
    return notice;
}

QString UpdateNowQuestion(ClockKeeper keeper)
{
    // The two parts are translated separately and joined by a space, so each must remain a
    // complete sentence. The second names Cancel, so the dialog that asks this needs a button with
    // that label.
    const QString who = keeper == ClockKeeper::KernelReports
        ? QCoreApplication::translate("bw::KeeperFeedback", "Another program keeps this computer's clock.")
        : QCoreApplication::translate("bw::KeeperFeedback",
                                      "The system's time service keeps this computer's clock "
                                      "(automatic date and time is on).");
    return who + u' ' +
        QCoreApplication::translate("bw::KeeperFeedback",
                                    "Set it from the time server anyway, this once? That service may "
                                    "move it again. Choose Cancel to only see how far it stands off.");
}

} // namespace bw::KeeperFeedback

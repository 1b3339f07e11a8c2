/*
 * Turns the record of a finished walk into text and changes nothing in it. The history line is
 * built from the outcome in words, to which HistoryLine adds the measured correction, the kernel's
 * note and the entries passed over, formatting all of it with the C locale. The functions that
 * word a correction, a bound, an entry's fate or a list of entries take a locale, so other callers
 * can use them for text in the user's language. They share no state, so they can be called in any
 * order.
 */
#include "SyncHistory.h"

#include "ClockPolicy.h"
#include "KeeperFeedback.h"
#include "ReleaseFloor.h"
#include "Words.h"

#include <cstdlib>

namespace bw {

namespace {

// Keeps text from outside from breaking a history line, where a tab parts the fields. Doubling the
// backslash keeps a name holding a backslash and an n distinct from one holding a newline.
// Newline, tab and return are control characters too, so they must be tested before the category
// check to get their short forms. Other controls become hex of at least two digits: U+0007 gives
// \x07, U+2028 gives \x2028.
QString Escaped(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when an outcome is added.
QString OutcomeWords(const SyncRecord &r)
{
    const QString tooLarge = r.step ? DescribeCorrection(r.step->Usec(), QLocale::c()) : QString();
    switch (r.outcome) {
    // The sign of the step picks the wording: -93.7 s reads as ahead and moved back, while zero or
    // a missing step falls to the "behind" wording.
    case SyncOutcome::Stepped: {
        QString words;
        if (r.slewed)
            words = r.step && r.step->Usec() < 0
                ? QStringLiteral("slewed: the clock was ahead and is being slowed")
                : QStringLiteral("slewed: the clock was behind and is being sped up");
        else
            words = r.step && r.step->Usec() < 0
                ? QStringLiteral("set: the clock was ahead and has been moved back")
                : QStringLiteral("set: the clock was behind and has been moved forward");
        // An empty witness means that no other entry answered, so the clock was set on one
        // server's word.
        if (r.deadBattery)
            words += r.witness.isEmpty() ? QStringLiteral("; no second server answered")
                                         : QStringLiteral("; confirmed by ") + Escaped(r.witness);
        return words;
    }
    case SyncOutcome::Disagreed:
        return QStringLiteral("not taken: the clock reads before the release date and %1 said "
                              "otherwise: %2")
            .arg(Escaped(r.witness),
                 r.witnessStep ? DescribeCorrection(r.witnessStep->Usec(), QLocale::c())
                               : QStringLiteral("-"));
    case SyncOutcome::Unconfirmed:
        return QStringLiteral("not taken: the clock reads before the release date and no second "
                              "server confirmed the time; Update Now takes it");
    case SyncOutcome::InStep:
        // Tests whether a bound was measured, not its size: a bound of 0 still counts as a refined
        // reading.
        return r.uncertaintyUsec
            ? QStringLiteral("right: the clock agreed with the server's time, left alone")
            : QStringLiteral("right: the clock read within the server's second, left alone");
    case SyncOutcome::TooLarge:
        // Update Now is only mentioned for a step that InvitesUpdateNow accepts; for others the
        // line puts the doubt on the server.
        if (r.step && !InvitesUpdateNow(r.step->Usec()))
            return QStringLiteral("not taken: the server is %1; its time looks wrong").arg(tooLarge);
        return QStringLiteral("not taken: the server is %1; Update Now takes it").arg(tooLarge);
    case SyncOutcome::Implausible:
        return QStringLiteral("not taken: the server's time is ") +
            (r.instant.isValid() && r.instant.toSecsSinceEpoch() >= BW_CLOCK_CEILING_SECONDS
                 ? QStringLiteral("in 2100 or later")
                 : QStringLiteral("before the release date"));
    case SyncOutcome::ClockNotSet:
        return r.detail.isEmpty() ? QStringLiteral("the clock could not be set")
                                  : QStringLiteral("the clock could not be set: ") + Escaped(r.detail);
    case SyncOutcome::KeptElsewhere:
        return KeeperFeedback::HistoryWords(r);
    case SyncOutcome::NoAnswer:
        // The finished list is escaped as a whole, because TriedText puts the names in as they
        // were listed.
        return r.tried.isEmpty()
            ? QStringLiteral("no server answered; the list is empty")
            : QStringLiteral("no server answered; tried ") + Escaped(TriedText(r.tried, 5, QLocale::c()));
    }
    return {};
}

} // namespace

QString BoundText(qint64 usec, const QLocale &locale)
{
    const qint64 size = std::llabs(usec);
    // Rounds to the nearest millisecond: 12499 gives "12 ms" and 12500 gives "13 ms". The unit is
    // chosen before rounding, so 999600 reads "1000 ms".
    if (size < 1000000)
        return QString::number((size + 500) / 1000) + QStringLiteral(" ms");
    // Rounds to tenths in integers before turning to double: 5460000 becomes 55 tenths, shown as
    // 5.5.
    return locale.toString(double((size + 50000) / 100000) / 10, 'f', 1) + QStringLiteral(" s");
}

QString CorrectionText(const SyncRecord &r, const QLocale &locale)
{
    const ClockStep step = r.step.value_or(ClockStep{});
    // Without a bound the reading was in whole seconds, so the step's own text is enough and no ±
    // is added.
    if (!r.uncertaintyUsec)
        return step.Text(locale);
    QString text;
    // With a bound, a step of 12300 µs, a bound of 2600 µs and slewed set give "moved forward 12
    // ms ±3 ms (slewed)". BoundText drops the sign, so the direction has to come from the phrase
    // chosen here.
    if (r.outcome == SyncOutcome::InStep || step.Usec() == 0)
        text = WordsFor(locale, "bw::ClockStep", QT_TRANSLATE_NOOP("bw::ClockStep", "not moved"));
    else if (std::llabs(step.Usec()) < 1000000)
        text = (step.Usec() > 0 ? WordsFor(locale, "bw::ClockStep",
                                           QT_TRANSLATE_NOOP("bw::ClockStep", "moved forward %1"))
                                : WordsFor(locale, "bw::ClockStep",
                                           QT_TRANSLATE_NOOP("bw::ClockStep", "moved back %1")))
                   .arg(BoundText(step.Usec(), locale));
    else
        text = step.Text(locale);
    text += QStringLiteral(" \u00b1") + BoundText(*r.uncertaintyUsec, locale);
    if (r.slewed)
        text += WordsFor(locale, "bw::ClockStep", QT_TRANSLATE_NOOP("bw::ClockStep", " (slewed)"));
    return text;
}

// QT_TRANSLATE_NOOP only marks a text for extraction under its context, so that context and the
// one handed to WordsFor must stay the same.
QString FateWords(EntryFate fate, const QLocale &locale)
{
    switch (fate) {
    case EntryFate::NotFound:
        return WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", "name not found"));
    case EntryFate::Refused:
        return WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", "refused"));
    case EntryFate::Silent:
        return WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", "silent"));
    case EntryFate::Mute:
        return WordsFor(locale, "bw::SyncHistory",
                        QT_TRANSLATE_NOOP("bw::SyncHistory", "accepted, then said nothing"));
    case EntryFate::Closed:
        return WordsFor(locale, "bw::SyncHistory",
                        QT_TRANSLATE_NOOP("bw::SyncHistory", "closed without a reply"));
    case EntryFate::Unreadable:
        return WordsFor(locale, "bw::SyncHistory",
                        QT_TRANSLATE_NOOP("bw::SyncHistory", "unreadable reply"));
    case EntryFate::Unhealthy:
        return WordsFor(locale, "bw::SyncHistory",
                        QT_TRANSLATE_NOOP("bw::SyncHistory",
                                          "unhealthy: the server says its time is wrong"));
    case EntryFate::Answered:
        return WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", "answered"));
    }
    return {};
}

QString TriedText(const QList<TriedEntry> &tried, int shown, const QLocale &locale)
{
    QStringList parts;
    for (qsizetype i = 0; i < tried.size() && i < shown; ++i) {
        // An empty entry gets a label, since otherwise only its fate in brackets would show.
        const QString name = tried[i].server.isEmpty()
            ? WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", "(empty entry)"))
            : tried[i].server;
        parts << name + QStringLiteral(" (") + FateWords(tried[i].fate, locale) + u')';
    }
    QString text = parts.join(QStringLiteral(", "));
    // With 14 entries and a limit of 5, this adds " and 9 more".
    if (tried.size() > shown)
        text += WordsFor(locale, "bw::SyncHistory", QT_TRANSLATE_NOOP("bw::SyncHistory", " and %1 more"))
                    .arg(tried.size() - shown);
    return text;
}

QString HistoryLine(const SyncRecord &r)
{
    // Qt::ISODate leaves the offset out for a plain local time, so the time is first converted to
    // one with a fixed offset from UTC.
    const QDateTime when = r.when.toOffsetFromUtc(r.when.offsetFromUtc());
    QString delta = QStringLiteral("-");
    // A refused change shows "-", as the clock did not move; other declined steps keep their
    // figure. Below half a millisecond the text is fixed, because -300 µs would otherwise print as
    // "-0.000 s".
    if (r.step && r.outcome != SyncOutcome::ClockNotSet)
        delta = std::llabs(r.step->Usec()) < 500 ? QStringLiteral("0.000 s")
                                                 : QString::asprintf("%+.3f s", r.step->Seconds());
    const QString server = r.server.isEmpty() ? QStringLiteral("-") : Escaped(r.server);
    QString words = OutcomeWords(r);
    // CorrectionText speaks of the clock as moved, so it is added only when the clock was set or
    // found right.
    if (r.uncertaintyUsec && r.Synchronised())
        words += QStringLiteral(" (") + CorrectionText(r, QLocale::c()) + u')';
    if (r.outcome == SyncOutcome::Stepped && !r.kernelTold.isEmpty())
        words += QStringLiteral("; the kernel was told: ") + Escaped(r.kernelTold);
    // The entries that gave no time, wherever they came: a dead battery's
    // walk goes on past the one that answered.
    QList<TriedEntry> passed;
    for (const TriedEntry &e : r.tried)
        if (e.fate != EntryFate::Answered)
            passed << e;
    // For NoAnswer the outcome's words already list the entries. Otherwise a silent a.example
    // before the server that answered adds "; passed over a.example (silent)".
    if (r.outcome != SyncOutcome::NoAnswer && !passed.isEmpty())
        words += QStringLiteral("; passed over ") + Escaped(TriedText(passed, 5, QLocale::c()));
    return when.toString(Qt::ISODate) + u'\t' + server + u'\t' + delta + u'\t' + words;
}

} // namespace bw

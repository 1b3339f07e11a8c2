#include "SyncFeedback.h"

#include "ClockPolicy.h"
#include "ReleaseFloor.h"

#include <cmath>

namespace bw {

namespace SyncFeedback {

namespace {

// A list of 30000 names does not fit in a notice.
constexpr int kNamesShown = 5;

QString ServerNames(const QStringList &names)
{
    QStringList shown = names.mid(0, kNamesShown);
    for (QString &name : shown)
        if (name.isEmpty())
            name = QStringLiteral("(empty entry)");
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kNamesShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    return text;
}

qint64 CorrectionFrom(double deltaSeconds)
{
    return qint64(std::llround(-deltaSeconds * 1e6)); // LastDelta's sign turned round
}

QString OutcomeLine(const SyncRecord &r, const QLocale &locale)
{
    const QString at = r.when.toLocalTime().toString(QStringLiteral("HH:mm"));
    switch (r.outcome) {
    case SyncOutcome::Stepped:
    case SyncOutcome::InStep:
        return QStringLiteral("Synchronised %1 from %2, %3")
            .arg(at, r.server, DeltaText(r.deltaSeconds.value_or(0.0), locale));
    case SyncOutcome::NoAnswer:
        return QStringLiteral("No server answered at %1").arg(at);
    case SyncOutcome::TooLarge:
        return QStringLiteral("Not synchronised at %1: %2 is %3")
            .arg(at, r.server, DescribeCorrection(CorrectionFrom(r.deltaSeconds.value_or(0.0))));
    case SyncOutcome::Implausible:
        return QStringLiteral("Not synchronised at %1: %2 gave a time before %3")
            .arg(at, r.server, QLatin1String(BW_RELEASE_DATE));
    case SyncOutcome::Unreadable:
        return QStringLiteral("Not synchronised at %1: no time in the reply from %2").arg(at, r.server);
    case SyncOutcome::ClockNotSet:
        return QStringLiteral("Not synchronised at %1: the clock could not be set").arg(at);
    }
    return {};
}

} // namespace

QString DeltaText(double deltaSeconds, const QLocale &locale)
{
    const double tenths = std::round(deltaSeconds * 10.0) / 10.0;
    if (tenths == 0.0)
        return locale.toString(0.0, 'f', 1) + QStringLiteral(" s");
    const QString sign = tenths > 0 ? locale.positiveSign() : locale.negativeSign();
    return sign + locale.toString(std::abs(tenths), 'f', 1) + QStringLiteral(" s");
}

QString TrayTip(const std::optional<SyncRecord> &last, const QLocale &locale)
{
    const QString title = QLatin1String(Title);
    if (!last)
        return title;
    return title + u'\n' + OutcomeLine(*last, locale);
}

std::optional<NoticeText> NoServersNotice(bool clientOn, int serverCount)
{
    if (!clientOn || serverCount > 0)
        return std::nullopt;
    return NoticeText{QLatin1String(Title),
                      QStringLiteral("\"Act as client\" is on, but the server list is empty, so the "
                                     "clock is never synchronised. Add a server in Options.")};
}

NoticeText NoAnswerNotice(const QStringList &tried)
{
    return {QLatin1String(Title),
            QStringLiteral("No server answered (tried %1). The clock was not set; Bellwarden keeps "
                           "trying and tells you again once a server has answered.")
                .arg(ServerNames(tried))};
}

NoticeText TooLargeNotice(const QString &server, qint64 correctionUsec)
{
    return {QLatin1String(Title),
            QStringLiteral("%1 is %2 of this computer's clock. A step this large is not taken "
                           "by itself: choose Update Now to set the clock from it.")
                .arg(server, DescribeCorrection(correctionUsec))};
}

} // namespace SyncFeedback

SyncRecord WalkRecord(const ClockDecision &d, const QString &server, const QDateTime &when)
{
    SyncRecord r;
    r.when = when;
    r.server = server;
    r.deltaSeconds = -double(d.correctionUsec) / 1e6;
    switch (d.kind) {
    case ClockDecision::Kind::NoStep:
        r.outcome = SyncOutcome::InStep;
        r.deltaSeconds = 0.0;
        break;
    case ClockDecision::Kind::Step:
        r.outcome = SyncOutcome::Stepped; // LastDeltaDays(d) in seconds
        break;
    case ClockDecision::Kind::TooLarge:
        r.outcome = SyncOutcome::TooLarge;
        break;
    case ClockDecision::Kind::Implausible:
        r.outcome = SyncOutcome::Implausible;
        break;
    }
    return r;
}

bool FailedWalkGate::ShouldTell(const SyncRecord &walk)
{
    if (walk.outcome != SyncOutcome::NoAnswer) {
        told_ = false; // a server answered
        return false;
    }
    if (walk.tried.isEmpty() || told_)
        return false;
    told_ = true;
    return true;
}

} // namespace bw

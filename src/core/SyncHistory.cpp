#include "SyncHistory.h"

#include "ClockPolicy.h"

#include <cmath>

namespace bw {

namespace {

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

// The server's time relative to the local clock, from a LastDelta-signed value.
QString Correction(const std::optional<double> &deltaSeconds)
{
    return deltaSeconds ? DescribeCorrection(qint64(std::llround(-*deltaSeconds * 1e6))) : QString();
}

QString OutcomeWords(const SyncRecord &r)
{
    switch (r.outcome) {
    case SyncOutcome::Stepped:
        return r.deltaSeconds && *r.deltaSeconds > 0
                   ? QStringLiteral("set: the clock was ahead and has been moved back")
                   : QStringLiteral("set: the clock was behind and has been moved forward");
    case SyncOutcome::InStep:
        return QStringLiteral("right: the clock read within the server's second, left alone");
    case SyncOutcome::TooLarge:
        return QStringLiteral("not taken: the server is %1; Update Now takes it")
            .arg(Correction(r.deltaSeconds));
    case SyncOutcome::Implausible:
        return QStringLiteral("not taken: the server's time is before the release date");
    case SyncOutcome::Unreadable:
        return QStringLiteral("not taken: no date and time in the reply");
    case SyncOutcome::ClockNotSet:
        return r.detail.isEmpty() ? QStringLiteral("the clock could not be set")
                                  : QStringLiteral("the clock could not be set: ") + Escaped(r.detail);
    case SyncOutcome::NoAnswer:
        return r.tried.isEmpty() ? QStringLiteral("no server answered")
                                 : QStringLiteral("no server answered; tried ") +
                                       Escaped(r.tried.join(QStringLiteral(", ")));
    }
    return {};
}

} // namespace

QString HistoryLine(const SyncRecord &r)
{
    const QDateTime when = r.when.toOffsetFromUtc(r.when.offsetFromUtc());
    QString delta = QStringLiteral("-");
    if (r.deltaSeconds)
        delta = std::abs(*r.deltaSeconds) < 0.0005 ? QStringLiteral("0.000 s")
                                                   : QString::asprintf("%+.3f s", *r.deltaSeconds);
    const QString server = r.server.isEmpty() ? QStringLiteral("-") : Escaped(r.server);
    return when.toString(Qt::ISODate) + u'\t' + server + u'\t' + delta + u'\t' + OutcomeWords(r);
}

} // namespace bw

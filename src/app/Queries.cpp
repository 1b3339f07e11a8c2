/*
 * Words the answers to --status and --history from lines the caller has already read; the
 * history's path is only quoted in messages, not opened here.
 */
#include "app/Queries.h"

#include <QCoreApplication>

namespace bw {

QString StatusFromFiles(const QStringList &lastLine, const QString &historyPath)
{
    QString text = QCoreApplication::translate("bw::Queries",
                                               "Bellwarden is not running: port 13 is not served by it.\n");
    if (lastLine.isEmpty())
        text += QCoreApplication::translate("bw::Queries", "No synchronisation recorded in %1.\n")
                    .arg(historyPath);
    else
        text +=
            QCoreApplication::translate("bw::Queries", "Last synchronisation: %1\n").arg(lastLine.last());
    return text;
}

HistoryAnswer HistoryText(const QStringList &lines, const QString &historyPath)
{
    if (lines.isEmpty())
        return {QCoreApplication::translate("bw::Queries", "No synchronisation recorded in %1.\n")
                    .arg(historyPath),
                false};
    // join() puts breaks only between lines, so the last one is added by hand and the output ends
    // with a complete line.
    return {lines.join(u'\n') + u'\n', true};
}

} // namespace bw

#include "app/Queries.h"

namespace bw {

QString StatusFromFiles(const QStringList &lastLine, const QString &historyPath)
{
    QString text = QStringLiteral("Bellwarden is not running: port 13 is not served by it.\n");
    if (lastLine.isEmpty())
        text += QStringLiteral("No synchronisation recorded in %1.\n").arg(historyPath);
    else
        text += QStringLiteral("Last synchronisation: %1\n").arg(lastLine.last());
    return text;
}

QString HistoryText(const QStringList &lines, const QString &historyPath, bool *found)
{
    *found = !lines.isEmpty();
    if (lines.isEmpty())
        return QStringLiteral("No synchronisation recorded in %1.\n").arg(historyPath);
    return lines.join(u'\n') + u'\n';
}

} // namespace bw

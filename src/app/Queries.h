#pragma once
#include <QString>
#include <QStringList>

namespace bw {

// `--status` without a running copy: says so, then the history's last line
// (or that there is none, naming the file).
QString StatusFromFiles(const QStringList &lastLine, const QString &historyPath);
// `--history`: the lines, or where the history would be when it is empty.
QString HistoryText(const QStringList &lines, const QString &historyPath, bool *found);

} // namespace bw

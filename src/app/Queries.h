#pragma once
#include <QString>
#include <QStringList>

namespace bw {

// `--status` without a running copy: says so, then the history's last line
// (or that there is none, naming the file).
QString StatusFromFiles(const QStringList &lastLine, const QString &historyPath);

// What `--history` prints, and whether there was anything to print: the
// lines go to standard output, the note of an empty history to standard error.
struct HistoryAnswer {
    QString text;
    bool found = false;
};
// `--history`: the lines, or where the history would be when it is empty.
HistoryAnswer HistoryText(const QStringList &lines, const QString &historyPath);

} // namespace bw

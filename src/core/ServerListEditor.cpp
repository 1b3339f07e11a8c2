/*
 * Edits an ordered list of server names through the ServerListOps interface, so the same commands
 * work on a widget or on the in-memory list. The commands keep no state of their own: they act on
 * the list's current selection, except Accept, which is told its entry by the caller. A failed
 * removal comes back as a value, and the text functions at the end word it for display.
 */
#include "ServerListEditor.h"

#include "SettingsRecord.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace bw {

float EditIndex = -1;

QString StringListOps::Text(int index) const
{
    return index >= 0 && index < names_.size() ? names_[index] : QString();
}

void StringListOps::SetText(int index, const QString &text)
{
    if (index >= 0 && index < names_.size())
        names_[index] = text;
}

std::optional<ListError> StringListOps::Remove(int index)
{
    if (index < 0 || index >= names_.size())
        return ServerListEditor::InvalidArgument();
    names_.removeAt(index);
    // The entries after the removed one have each moved down by one, so an old index could now
    // name a different entry.
    selected_ = -1;
    return std::nullopt;
}

void StringListOps::Select(int index)
{
    selected_ = index >= 0 && index < names_.size() ? index : -1;
}

namespace ServerListEditor {

ListError InvalidArgument()
{
    return {5, QCoreApplication::translate("bw::ServerListEditor", "Invalid procedure call or argument")};
}

bool IsFull(const ServerListOps &list)
{
    return list.Count() >= SettingsRecord::MaxServerNames;
}

AcceptResult Accept(ServerListOps &list, float editIndex, const QString &text)
{
    if (editIndex > -1) {
        // In the default rounding mode halves go to the even number, so 1.5 and 2.5 both name
        // entry 2. An index at or past the count falls through to the append.
        const double index = std::nearbyint(double(editIndex));
        if (index < list.Count()) {
            list.SetText(int(index), text);
            return AcceptResult::Replaced;
        }
        // The entry is gone; keep what was typed rather than drop it.
    }
    // The store keeps one empty value past the last name and indexes with
    // 16 bits, so a name past the limit could not be saved.
    if (IsFull(list))
        return AcceptResult::ListFull;
    list.Append(text);
    return AcceptResult::Appended;
}

std::optional<ListError> Delete(ServerListOps &list)
{
    if (auto error = list.Remove(list.Selected()))
        return error;
    list.Select(-1);
    return std::nullopt;
}

namespace {
bool Swap(ServerListOps &list, int from, int to)
{
    // Both texts are read before either is written; otherwise the first SetText would overwrite
    // what the second one needs.
    const QString moved = list.Text(from);
    const QString other = list.Text(to);
    list.SetText(to, moved);
    list.SetText(from, other);
    list.Select(to);
    return true;
}
} // namespace

bool MoveUp(ServerListOps &list)
{
    const int i = list.Selected();
    if (i <= 0 || i >= list.Count())
        return false;
    return Swap(list, i, i - 1);
}

bool MoveDown(ServerListOps &list)
{
    const int i = list.Selected();
    if (i < 0 || i >= list.Count() - 1)
        return false;
    return Swap(list, i, i + 1);
}

QString ErrorMessageText(int number, const QString &description)
{
    // The description goes in last, so a %1 inside it is not taken for a placeholder.
    return QCoreApplication::translate("bw::ServerListEditor", "Error is %1: %2")
        .arg(number)
        .arg(description);
}

QString ErrorTitle(const QString &exeName)
{
    return QCoreApplication::translate("bw::ServerListEditor", "%1 Error").arg(exeName);
}

QString ListFullText()
{
    return QCoreApplication::translate("bw::ServerListEditor",
                                       "The server list is full: it holds at most %1 names. "
                                       "Delete a server before adding another.")
        .arg(QLocale().toString(SettingsRecord::MaxServerNames));
}

} // namespace ServerListEditor
} // namespace bw

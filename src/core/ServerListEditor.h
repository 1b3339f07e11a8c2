#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace bw {

// Which list entry the server editor changes, or -1 when it appends a new
// name (and whenever it is closed). Shared by the options dialog, which sets
// it on a double-click, and the add/edit dialog, which resets it on close.
extern float EditIndex;

// Why a list operation failed, as the error box shows it.
struct ListError {
    int number = 0;
    QString description;
};

// The operations the server editor needs of a list box: entries counted from
// 0, at most one selected (-1 for none).
class ServerListOps {
public:
    virtual ~ServerListOps() = default;
    virtual int Count() const = 0;
    virtual int Selected() const = 0;
    virtual QString Text(int index) const = 0;
    virtual void SetText(int index, const QString &text) = 0;
    virtual void Append(const QString &text) = 0;
    // Fails, changing nothing, when `index` is not an entry.
    virtual std::optional<ListError> Remove(int index) = 0;
    virtual void Select(int index) = 0; // -1 clears the selection
};

// A list of strings with a selection: the same operations without a widget.
class StringListOps final : public ServerListOps {
public:
    StringListOps() = default;
    explicit StringListOps(QStringList names, int selected = -1)
        : names_(std::move(names)), selected_(selected)
    {
    }

    int Count() const override { return int(names_.size()); }
    int Selected() const override { return selected_; }
    QString Text(int index) const override;
    void SetText(int index, const QString &text) override;
    void Append(const QString &text) override { names_.append(text); }
    std::optional<ListError> Remove(int index) override;
    void Select(int index) override;

    const QStringList &Names() const { return names_; }

private:
    QStringList names_;
    int selected_ = -1;
};

// The five editing commands of the server list, on any list.
namespace ServerListEditor {

// What removing a non-entry reports.
ListError InvalidArgument();

enum class AcceptResult { Replaced, Appended, ListFull };

bool IsFull(const ServerListOps &list);

// OK of the add/edit dialog: replaces entry `editIndex` (rounded) when it is
// above -1, else appends. The text is taken exactly as given. Selects nothing.
// A full list takes no new name.
AcceptResult Accept(ServerListOps &list, float editIndex, const QString &text);

// Removes the selected entry and leaves nothing selected; with nothing
// selected the removal fails and the list stays as it was.
std::optional<ListError> Delete(ServerListOps &list);

// Swap the selected entry with its neighbour and keep it selected. Nothing
// happens (false) with nothing selected or at the list's end.
bool MoveUp(ServerListOps &list);
bool MoveDown(ServerListOps &list);

// The texts of the error box of a trapped failure.
QString ErrorMessageText(int number, const QString &description);
QString ErrorTitle(const QString &exeName);
// What a refused Add tells the user.
QString ListFullText();

} // namespace ServerListEditor
} // namespace bw

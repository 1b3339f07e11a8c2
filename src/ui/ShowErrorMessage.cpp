/*
 * Formats a trapped failure through ServerListEditor and shows it as a warning; the answer is
 * dropped, so callers cannot branch on it.
 */
#include "ShowErrorMessage.h"

#include "MessageBoxes.h"
#include "core/ServerListEditor.h"

namespace bw {

void ShowErrorMessage(MessageBoxes &boxes, QWidget *owner, const QString &exeName, int number,
                      const QString &description)
{
    boxes.Show(owner, ServerListEditor::ErrorMessageText(number, description),
               ServerListEditor::ErrorTitle(exeName), BoxIcon::Warning, BoxButtons::OkCancel);
}

} // namespace bw

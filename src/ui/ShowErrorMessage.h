#pragma once
#include <QString>

class QWidget;

namespace bw {

class MessageBoxes;

// The box for a trapped failure: "Error is <number>: <description>" under
// the title "<program> Error" (the executable's name without its folder),
// with a warning icon and OK and Cancel, either of which only closes it.
void ShowErrorMessage(MessageBoxes &boxes, QWidget *owner, const QString &exeName, int number,
                      const QString &description);

} // namespace bw

#pragma once
#include <QString>

class QWidget;

namespace bw {

class MessageBoxes;

// The box for a trapped failure: "Error is <number>: <description>", titled
// with the executable's base name and " Error", a warning icon, OK and
// Cancel. Either button just closes it.
void ShowErrorMessage(MessageBoxes &boxes, QWidget *owner, const QString &exeName, int number,
                      const QString &description);

} // namespace bw

#pragma once
#include <QColor>
#include <QIcon>
#include <QString>

namespace bw {

// The picture of a button that moves a list entry up or down, `size` pixels
// square, inked in `ink`. The icon file's navy arrow all but vanishes on a
// dark button, so only its shape is kept; when the file is missing or
// unreadable an arrow is drawn instead, and the button still says which way
// it moves.
QIcon ArrowIcon(const QString &iconFile, bool up, int size, const QColor &ink);

} // namespace bw

#pragma once
#include <QString>

class QWidget;

namespace bw {

// What a control does, in plain words, for someone who hears the window
// rather than sees it: `window` and `control` are object names. Empty for
// a control that has nothing to add to its name. The tooltips stay as they
// are; they are captions of their own and often say little when read out.
QString SpokenDescription(const QString &window, const QString &control);

// The name of a group of controls (a frame) in `window`, where it has one.
QString SpokenName(const QString &window, const QString &group);

// Gives every control of `window` that has one its spoken description.
void DescribeControls(QWidget *window);

// The Start/Stop button's description for whether the server now listens.
QString StartStopDescription(bool listening);
// The Close button's, with or without a notification area to hide in.
QString CloseDescription(bool tray);

} // namespace bw

#pragma once
#include <QIcon>
#include <QPixmap>

namespace bw {

// The program's alarm-clock picture: red rim and bells, white dial, black
// hour marks and hands, magenta second hand. Drawn, not loaded, so every
// size is crisp. Used for the windows, the tray and the about box.
QPixmap AlarmClockPixmap(int size);
// One icon holding the 16 x 16 and 32 x 32 images.
QIcon AlarmClockIcon();

} // namespace bw

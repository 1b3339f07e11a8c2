#pragma once
#include <QIcon>
#include <QPixmap>

namespace bw {

// The program's alarm-clock picture: red rim and bells, white dial, black
// hour marks and hands, magenta second hand. One scalable drawing
// (resources/icons/bellwarden.svg, built into the program), so every size
// and scale is crisp. Used for the windows, the tray and the about box.
QIcon AlarmClockIcon();
// The picture at `size` logical pixels, for a screen of the given
// device-pixel ratio.
QPixmap AlarmClockPixmap(int size, qreal devicePixelRatio = 1.0);

} // namespace bw

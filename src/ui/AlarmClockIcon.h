#pragma once
#include <QIcon>
#include <QPixmap>

namespace bw {

// The program's alarm-clock picture: bells and rim in red, a white face
// with black marks and hands and a magenta seconds hand. One scalable drawing
// (resources/icons/bellwarden.svg, built into the program), so every size
// and scale is crisp. Used for the windows, the tray and the about box.
QIcon AlarmClockIcon();
// The picture at `size` logical pixels, for a screen of the given
// device-pixel ratio.
QPixmap AlarmClockPixmap(int size, qreal devicePixelRatio = 1.0);

// What the tray icon has to say besides "running".
struct TrayBadges {
    bool walkFailed = false;   // the last walk failed or was refused
    bool notListening = false; // the server is switched on but not listening
    bool Any() const { return walkFailed || notListening; }
    bool operator==(const TrayBadges &) const = default;
};

// The tray's picture. Without badges: the desktop theme's `bellwarden`
// icon, so a panel can use its own variant (symbolic, monochrome), with the
// built-in drawings standing in where no theme has it. The 16, 22 and 24 px
// sizes are drawn for those sizes (thick hands, no hour marks). With a
// badge: the built-in drawings with the badge painted on every size.
QIcon TrayClockIcon(TrayBadges badges);
// The built-in tray picture at one size (for tests and screenshots).
QImage TrayClockImage(int size, TrayBadges badges);

// For a panel that draws its icons in one light colour (GNOME's top bar):
// the clock's outline in that colour, a badge set into a gap cut around it
// so it stands off the clock at 16 px, and only the badge in colour.
QIcon SymbolicTrayClockIcon(TrayBadges badges);
QImage SymbolicTrayClockImage(int size, TrayBadges badges);
// The light colour of such a panel's icons.
QColor SymbolicInk();

} // namespace bw

#pragma once
#include <QFont>
#include <QFontInfo>
#include <QRect>
#include <QWidget>
#include <cmath>

namespace bw {

// Window layouts are given in twips (1/1440 inch). At 96 dpi that is 15
// twips per pixel, and it follows the screen's real resolution beyond that.
inline int TwipsToPixels(int twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}
inline double TwipsPerPixel(double dpi) { return 1440.0 / dpi; }

// The layouts were drawn for an 8-point face. A larger desktop font scales
// the whole layout in proportion (12 points: half as large again), so every
// caption keeps the room it was drawn with; a smaller font keeps the drawn
// size.
inline constexpr double kLayoutPoints = 8.0;
inline double LayoutScale(const QFont &font)
{
    const double points = QFontInfo(font).pointSizeF();
    return points > kLayoutPoints ? points / kLayoutPoints : 1.0;
}

// One mapping from a window's twips to its pixels, used by every window:
// the screen's resolution and the window's font together.
inline double LayoutDpi(const QWidget *w) { return w->logicalDpiX() * LayoutScale(w->font()); }
inline int Twips(const QWidget *w, int twips) { return TwipsToPixels(twips, LayoutDpi(w)); }
inline QRect TwipsRect(const QWidget *w, int left, int top, int width, int height)
{
    const double dpi = LayoutDpi(w);
    return QRect(TwipsToPixels(left, dpi), TwipsToPixels(top, dpi), TwipsToPixels(width, dpi),
                 TwipsToPixels(height, dpi));
}

} // namespace bw

#pragma once
#include <QRect>
#include <QWidget>
#include <cmath>

namespace bw {

// Window layouts are given in twips (1/1440 inch). One mapping to pixels,
// used by every window: at 96 dpi that is 15 twips per pixel, and it follows
// the screen's real resolution beyond that.
inline int TwipsToPixels(int twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}
inline double TwipsPerPixel(double dpi) { return 1440.0 / dpi; }

inline int Twips(const QWidget *w, int twips) { return TwipsToPixels(twips, w->logicalDpiX()); }
inline QRect TwipsRect(const QWidget *w, int left, int top, int width, int height)
{
    const double dpi = w->logicalDpiX();
    return QRect(TwipsToPixels(left, dpi), TwipsToPixels(top, dpi), TwipsToPixels(width, dpi),
                 TwipsToPixels(height, dpi));
}

} // namespace bw

#pragma once
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace bw {

// Every window's geometry is written in twips, 1440 to the inch: 15 to a
// pixel on a 96 dpi screen, and scaled to the screen's real resolution.
inline int TwipsToPixels(int twips, double dpi)
{
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}
inline double TwipsPerPixel(double dpi)
{
    return 1440.0 / dpi;
}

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
inline double LayoutDpi(const QWidget *w)
{
    return w->logicalDpiX() * LayoutScale(w->font());
}
inline int Twips(const QWidget *w, int twips)
{
    return TwipsToPixels(twips, LayoutDpi(w));
}
inline QRect TwipsRect(const QWidget *w, int left, int top, int width, int height)
{
    const double dpi = LayoutDpi(w);
    return QRect(TwipsToPixels(left, dpi), TwipsToPixels(top, dpi), TwipsToPixels(width, dpi),
                 TwipsToPixels(height, dpi));
}

// Room a desktop's window frame and title bar take around a window.
inline constexpr int kFrameReservePixels = 48;

// The largest layout scale at which a window drawn `widthTwips` ×
// `heightTwips` fits `available` pixels at `dpi`, frame included.
inline double FittingScale(int widthTwips, int heightTwips, double dpi, const QSize &available)
{
    const double w = widthTwips * dpi / 1440.0;
    const double h = heightTwips * dpi / 1440.0;
    return std::min((available.width() - kFrameReservePixels) / w,
                    (available.height() - kFrameReservePixels) / h);
}

// A font so large that the scaled layout would reach past the screen's
// available area is reduced, for this window only, to the largest size that
// still fits: every control and button stays on the screen. Call before the
// layout is built.
inline void FitFontToScreen(QWidget *window, int widthTwips, int heightTwips)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize available = screen->availableGeometry().size();
    const double fits = FittingScale(widthTwips, heightTwips, window->logicalDpiX(), available);
    const double scale = LayoutScale(window->font());
    if (scale <= fits || scale <= 1.0)
        return;
    QFont font = window->font();
    // The face's real size may come out a little larger than asked: step
    // down until the layout really fits.
    for (double points = std::floor(kLayoutPoints * std::max(fits, 1.0) * 10.0) / 10.0;
         points >= kLayoutPoints; points -= 0.1) {
        font.setPointSizeF(points);
        window->setFont(font);
        if (FittingScale(widthTwips, heightTwips, window->logicalDpiX(), available) >=
            LayoutScale(window->font()))
            break;
    }
}

// A design place moved just far enough that a window of `size` (frame
// included) lies inside `available`.
inline QPoint KeptOnScreen(QPoint topLeft, QSize size, const QRect &available)
{
    const int right = available.right() + 1 - size.width() - kFrameReservePixels / 2;
    const int bottom = available.bottom() + 1 - size.height() - kFrameReservePixels;
    return QPoint(std::max(available.left(), std::min(topLeft.x(), right)),
                  std::max(available.top(), std::min(topLeft.y(), bottom)));
}

} // namespace bw

#pragma once
#include "ui/Twips.h"

#include <cmath>

namespace bw {

// Mouse activity on the tray icon, as message numbers.
namespace TrayMessage {
inline constexpr int MouseMove = 512;
inline constexpr int LeftButtonDown = 513;
inline constexpr int LeftButtonUp = 514;
inline constexpr int LeftButtonDoubleClick = 515;
inline constexpr int RightButtonDown = 516;
} // namespace TrayMessage

enum class TrayAction { None, OpenMenu };

// Either button pressed opens the popup menu; release, double-click and
// hovering do nothing.
constexpr TrayAction ActionForMessage(int message)
{
    return message == TrayMessage::LeftButtonDown || message == TrayMessage::RightButtonDown
        ? TrayAction::OpenMenu
        : TrayAction::None;
}

// Where the report arrives as a mouse-move X coordinate in twips (the
// message number times the display's twips per pixel), this recovers the
// number. Rounded, so the twips-per-pixel ratio of odd DPIs does not drop a
// press onto its neighbour.
inline int MessageFromTwipsX(double x, double dpi)
{
    return static_cast<int>(std::lround(x / TwipsPerPixel(dpi)));
}

inline TrayAction ActionForTwipsX(double x, double dpi)
{
    return ActionForMessage(MessageFromTwipsX(x, dpi));
}

} // namespace bw

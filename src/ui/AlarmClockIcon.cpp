#include "ui/AlarmClockIcon.h"

// The resource lives in a static library: its initialiser must be named once
// or the linker may leave it out.
static void InitIconResource()
{
    Q_INIT_RESOURCE(bellwarden);
}

namespace bw {

QIcon AlarmClockIcon()
{
    // Made afresh each time: an icon kept past the application object would
    // outlive the icon-engine plugin that draws it.
    InitIconResource();
    // The drawing is rendered by Qt's SVG icon engine (libqt6svg6). Should
    // that be missing, the installed theme's bitmaps stand in.
    QIcon svg(QStringLiteral(":/icons/bellwarden.svg"));
    if (!svg.pixmap(QSize(16, 16)).isNull())
        return svg;
    return QIcon::fromTheme(QStringLiteral("bellwarden"));
}

QPixmap AlarmClockPixmap(int size, qreal devicePixelRatio)
{
    return AlarmClockIcon().pixmap(QSize(size, size), devicePixelRatio);
}

} // namespace bw

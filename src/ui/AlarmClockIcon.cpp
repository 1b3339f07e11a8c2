#include "ui/AlarmClockIcon.h"

#include <QImageReader>
#include <algorithm>
#include <QPainter>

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

namespace {

// The drawing made for a size, or the general one scaled.
QImage Drawing(int size)
{
    QString file = QStringLiteral(":/icons/bellwarden.svg");
    for (const int drawn : {16, 22, 24}) {
        if (size == drawn)
            file = QStringLiteral(":/icons/bellwarden-%1.svg").arg(drawn);
    }
    QImageReader reader(file);
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) // no SVG reader: the general icon, however it is drawn
        image = AlarmClockIcon().pixmap(QSize(size, size)).toImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A round badge in a corner, ringed in white so it stands off the clock.
// Whole pixels throughout, so the mark inside stays sharp at 16 px.
void PaintBadge(QPainter &p, int size, bool right, const QColor &fill, bool exclamation)
{
    const int d = std::max(9, int(std::lround(size * 0.5)));
    // The mark's stroke: one pixel on the small badges, and centred (of the
    // badge's own parity) so it falls on whole pixels.
    int t = d <= 11 ? 1 : std::max(2, int(std::lround(d * 0.16)));
    if ((d - t) % 2)
        ++t;
    const int left = right ? size - d : 0;
    const int top = size - d;
    p.setPen(QPen(Qt::white, 1.0));
    p.setBrush(fill);
    p.drawEllipse(QRectF(left + 0.5, top + 0.5, d - 1, d - 1));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const int mid = (d - t) / 2;
    const int inset = std::max(2, d / 4);
    if (exclamation) { // "!": the walk went wrong
        const int edge = std::max(2, int(std::lround(d * 0.2)));
        const int dot = top + d - edge - t;
        p.fillRect(QRect(left + mid, top + edge, t, dot - 1 - top - edge), Qt::white);
        p.fillRect(QRect(left + mid, dot, t, t), Qt::white);
    } else { // "-": nothing listens
        p.fillRect(QRect(left + inset, top + mid, d - 2 * inset, t), Qt::white);
    }
}

} // namespace

QImage TrayClockImage(int size, TrayBadges badges)
{
    InitIconResource();
    QImage image = Drawing(size);
    if (!badges.Any())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (badges.notListening)
        PaintBadge(p, size, false, QColor(0x4a, 0x4a, 0x4a), false);
    if (badges.walkFailed)
        PaintBadge(p, size, true, QColor(0xd9, 0x48, 0x0f), true);
    return image;
}

QIcon TrayClockIcon(TrayBadges badges)
{
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 44, 48, 64, 128})
        builtIn.addPixmap(QPixmap::fromImage(TrayClockImage(size, badges)));
    if (badges.Any())
        return builtIn;
    return QIcon::fromTheme(QStringLiteral("bellwarden"), builtIn);
}

} // namespace bw

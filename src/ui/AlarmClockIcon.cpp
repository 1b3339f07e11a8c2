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

struct Badge {
    QRect box;
    int stroke;
};

// Where a round badge goes in a corner, and the stroke of its mark: one
// pixel on the small badges, and of the badge's own parity so the mark falls
// on whole pixels.
Badge BadgeAt(int size, bool right)
{
    const int d = std::max(9, int(std::lround(size * 0.5)));
    int t = d <= 11 ? 1 : std::max(2, int(std::lround(d * 0.16)));
    if ((d - t) % 2)
        ++t;
    return {QRect(right ? size - d : 0, size - d, d, d), t};
}

// The badge's disc (ringed in `ring` unless that is transparent) and its
// mark in white. Whole pixels throughout, so the mark stays sharp at 16 px.
void PaintBadge(QPainter &p, const Badge &b, const QColor &fill, const QColor &ring, bool exclamation)
{
    const int d = b.box.width();
    const int t = b.stroke;
    const int left = b.box.left();
    const int top = b.box.top();
    p.setPen(ring.alpha() ? QPen(ring, 1.0) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawEllipse(QRectF(left + 0.5, top + 0.5, d - 1, d - 1));
    p.setPen(Qt::NoPen);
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

const QColor kWalkFailedFill(0xd9, 0x48, 0x0f);
const QColor kNotListeningFill(0x4a, 0x4a, 0x4a);
// On a dark panel the dark grey would vanish: a lighter one, still dark
// enough under the white mark.
const QColor kSymbolicNotListeningFill(0x6f, 0x6e, 0x73);

QIcon AllSizes(QImage (*draw)(int, TrayBadges), TrayBadges badges)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 44, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(draw(size, badges)));
    return icon;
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
        PaintBadge(p, BadgeAt(size, false), kNotListeningFill, Qt::white, false);
    if (badges.walkFailed)
        PaintBadge(p, BadgeAt(size, true), kWalkFailedFill, Qt::white, true);
    return image;
}

QIcon TrayClockIcon(TrayBadges badges)
{
    QIcon builtIn = AllSizes(&TrayClockImage, badges);
    if (badges.Any())
        return builtIn;
    return QIcon::fromTheme(QStringLiteral("bellwarden"), builtIn);
}

QColor SymbolicInk()
{
    return QColor(0xf6, 0xf5, 0xf4);
}

QImage SymbolicTrayClockImage(int size, TrayBadges badges)
{
    InitIconResource();
    QImageReader reader(QStringLiteral(":/icons/bellwarden-symbolic.svg"));
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) { // no SVG reader: the coloured drawing's shape
        image = Drawing(size);
    }
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), SymbolicInk());
    p.setRenderHint(QPainter::Antialiasing);
    const auto badge = [&](bool right, const QColor &fill, bool exclamation) {
        const Badge b = BadgeAt(size, right);
        // A gap of a pixel around the disc, so badge and outline do not run
        // together in the one colour.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(b.box).adjusted(-1, -1, 1, 1));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        PaintBadge(p, b, fill, Qt::transparent, exclamation);
    };
    if (badges.notListening)
        badge(false, kSymbolicNotListeningFill, false);
    if (badges.walkFailed)
        badge(true, kWalkFailedFill, true);
    return image;
}

QIcon SymbolicTrayClockIcon(TrayBadges badges)
{
    return AllSizes(&SymbolicTrayClockImage, badges);
}

} // namespace bw

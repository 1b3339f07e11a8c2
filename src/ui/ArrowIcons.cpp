#include "ui/ArrowIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace bw {

namespace {

// An arrow pointing up, on a unit square; the one pointing down is its mirror.
constexpr QPointF kUpArrow[] = {{0.5, 0.08},  {0.92, 0.55}, {0.66, 0.55}, {0.66, 0.92},
                                {0.34, 0.92}, {0.34, 0.55}, {0.08, 0.55}};

QIcon DrawnArrow(bool up, int size, const QColor &ink)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const double s = size;
    QPainterPath arrow;
    for (const QPointF &p : kUpArrow) {
        const QPointF at(p.x() * s, (up ? p.y() : 1.0 - p.y()) * s);
        if (arrow.elementCount() == 0)
            arrow.moveTo(at);
        else
            arrow.lineTo(at);
    }
    arrow.closeSubpath();
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

// The icon's shape, filled with `ink`; null when the icon has no picture.
QIcon Inked(const QIcon &icon, int size, const QColor &ink)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull())
        return QIcon();
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), ink);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon ArrowIcon(const QString &iconFile, bool up, int size, const QColor &ink)
{
    const QIcon inked = Inked(QIcon(iconFile), size, ink);
    return inked.isNull() ? DrawnArrow(up, size, ink) : inked;
}

} // namespace bw

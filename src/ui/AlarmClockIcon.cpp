#include "ui/AlarmClockIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace bw {

QPixmap AlarmClockPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 32-unit grid and scaled, so both sizes share one design.
    p.scale(size / 32.0, size / 32.0);

    const QColor red(204, 0, 0);
    const QColor magenta(255, 0, 255);

    // Legs and bells behind the dial.
    p.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 27), QPointF(6, 31));
    p.drawLine(QPointF(23, 27), QPointF(26, 31));
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(red);
    p.drawChord(QRectF(1, 1, 12, 12), 45 * 16, 180 * 16);
    p.drawChord(QRectF(19, 1, 12, 12), -45 * 16, 180 * 16);

    // Rim and dial.
    const QPointF c(16, 17.5);
    p.setBrush(red);
    p.drawEllipse(c, 13.5, 13.5);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 10.5, 10.5);

    // Hour marks.
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::FlatCap));
    for (int h = 0; h < 12; ++h) {
        const double a = qDegreesToRadians(h * 30.0);
        const double inner = (h % 3 == 0) ? 7.0 : 8.2;
        p.drawLine(QPointF(c.x() + inner * std::sin(a), c.y() - inner * std::cos(a)),
                   QPointF(c.x() + 10.0 * std::sin(a), c.y() - 10.0 * std::cos(a)));
    }

    // Hands at ten past ten, the second hand sweeping on its own.
    auto hand = [&](double degrees, double length) {
        const double a = qDegreesToRadians(degrees);
        p.drawLine(c, QPointF(c.x() + length * std::sin(a), c.y() - length * std::cos(a)));
    };
    p.setPen(QPen(Qt::black, 2.4, Qt::SolidLine, Qt::RoundCap));
    hand(305, 5.5);
    p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
    hand(60, 8.5);
    p.setPen(QPen(magenta, 1.2, Qt::SolidLine, Qt::RoundCap));
    hand(160, 9.0);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, 1.2, 1.2);
    p.end();
    return pm;
}

QIcon AlarmClockIcon()
{
    QIcon icon;
    icon.addPixmap(AlarmClockPixmap(16));
    icon.addPixmap(AlarmClockPixmap(32));
    return icon;
}

} // namespace bw

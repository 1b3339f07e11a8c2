// Draws the tray icon's four states (all well; last walk failed; server not
// listening; both) at the sizes panels use, each also magnified, into one
// PNG for the documentation; with --symbolic, the drawings for a panel of
// light one-colour icons, on a dark panel.
// Usage: bw_tray_sheet [--symbolic] OUT.png
#include "ui/AlarmClockIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool symbolic = argc == 3 && QByteArray(argv[1]) == "--symbolic";
    if (argc != 2 && !symbolic)
        return 2;
    const int sizes[] = {16, 22, 24};
    const bw::TrayBadges states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    constexpr int zoom = 4, gap = 12;
    const int cell = 24 * zoom + 24 + 3 * gap;
    QImage sheet(4 * cell + gap, 3 * (24 * zoom + gap) + gap, QImage::Format_ARGB32);
    sheet.fill(symbolic ? QColor(0x24, 0x24, 0x24) : QColor(0xd0, 0xd0, 0xd0)); // the panel
    QPainter p(&sheet);
    int y = gap;
    for (const int size : sizes) {
        int x = gap;
        for (const bw::TrayBadges &state : states) {
            const QImage icon = symbolic ? bw::SymbolicTrayClockImage(size, state)
                                         : bw::TrayClockImage(size, state);
            p.drawImage(QRect(x, y, size * zoom, size * zoom),
                        icon);                                 // nearest pixel: the real pixels, large
            p.drawImage(QPoint(x + 24 * zoom + gap, y), icon); // and at its own size
            x += cell;
        }
        y += 24 * zoom + gap;
    }
    p.end();
    return sheet.save(QString::fromLocal8Bit(argv[argc - 1])) ? 0 : 1;
}

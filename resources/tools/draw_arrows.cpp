// Draws ArrowUp.ico and ArrowDown.ico (32 x 32, written with Qt's ico
// writer; buttons scale them down) into the current folder. Run once; the files are committed.
//   g++ -std=c++20 -fPIC draw_arrows.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw_arrows
//   QT_QPA_PLATFORM=offscreen ./draw_arrows
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPolygonF>

static QImage Arrow(int size, bool up)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QPolygonF shape{{8, 2}, {14, 9}, {10.5, 9}, {10.5, 14}, {5.5, 14}, {5.5, 9}, {2, 9}};
    if (!up)
        for (QPointF &pt : shape)
            pt.setY(16 - pt.y());
    p.setPen(QPen(QColor(0, 0, 96), 0.8));
    p.setBrush(QColor(0, 0, 160));
    p.drawPolygon(shape);
    return img;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    for (bool up : {true, false}) {
        // Qt's ico writer stores one image per file.
        QImageWriter w(up ? "ArrowUp.ico" : "ArrowDown.ico", "ico");
        if (!w.write(Arrow(32, up)))
            return 1;
    }
    return 0;
}

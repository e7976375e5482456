/*
 * Paints the window's toolbar and page icons with QPainter onto small transparent pixmaps, and
 * puts the program icon together from bundled PNG resources at several sizes. Each drawn icon
 * hands a painting lambda to drawIcon, which owns the pixmap and the painter. The two arrow icons
 * share one polygon routine that only flips its shape vertically.
 */
#include "app/window/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <functional>

namespace pixmend {
namespace {

constexpr int kIconSize = 16;

// Every icon is a 16 x 16 pixmap on a transparent background.
QIcon drawIcon(const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so that painting has ended before the pixmap is
        // wrapped in the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
    }
    return QIcon(pixmap);
}

// Both arrows have a shaft 5 wide (x 5.5 to 10.5) and a head spanning x 1.5 to 14.5. Down puts the
// tip at y 14.5 and up mirrors it to y 1.5. The half-pixel coordinates centre the 1-pixel outline
// on pixel cells.
void drawArrow(QPainter& painter, bool down) {
    const QColor fill(0, 128, 0);
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    QPolygonF arrow;
    if (down)
        arrow << QPointF(5.5, 1.5) << QPointF(10.5, 1.5) << QPointF(10.5, 7.5) << QPointF(14.5, 7.5)
              << QPointF(8, 14.5) << QPointF(1.5, 7.5) << QPointF(5.5, 7.5);
    else
        arrow << QPointF(5.5, 14.5) << QPointF(10.5, 14.5) << QPointF(10.5, 8.5)
              << QPointF(14.5, 8.5) << QPointF(8, 1.5) << QPointF(1.5, 8.5) << QPointF(5.5, 8.5);
    painter.drawPolygon(arrow);
}

} // namespace

QIcon openFolderIcon() {
    return drawIcon([](QPainter& painter) {
        painter.setPen(QColor(128, 96, 0));
        // The back of the folder with its tab.
        painter.setBrush(QColor(230, 190, 80));
        QPolygonF back;
        back << QPointF(1.5, 3.5) << QPointF(5.5, 3.5) << QPointF(6.5, 4.5) << QPointF(12.5, 4.5)
             << QPointF(12.5, 13.5) << QPointF(1.5, 13.5);
        painter.drawPolygon(back);
        // The front flap tilted open.
        painter.setBrush(QColor(250, 220, 120));
        QPolygonF flap;
        flap << QPointF(4.5, 7.5) << QPointF(15.5, 7.5) << QPointF(12.5, 13.5)
             << QPointF(1.5, 13.5);
        painter.drawPolygon(flap);
    });
}

QIcon diskIcon() {
    return drawIcon([](QPainter& painter) {
        // Turned off so that the whole-number rectangles below land on whole pixels with hard
        // edges.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QColor(0, 0, 64));
        painter.setBrush(QColor(40, 60, 160));
        QPolygon body;
        body << QPoint(1, 1) << QPoint(13, 1) << QPoint(14, 2) << QPoint(14, 14) << QPoint(1, 14);
        painter.drawPolygon(body);
        // The label and the metal shutter.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(3, 2, 9, 6);
        painter.setBrush(QColor(190, 190, 190));
        painter.drawRect(4, 10, 7, 4);
        painter.setBrush(QColor(40, 60, 160));
        // A small square in the body colour set into the grey shutter.
        painter.drawRect(8, 11, 2, 2);
    });
}

QIcon infoIcon() {
    return drawIcon([](QPainter& painter) {
        painter.setPen(QColor(0, 40, 140));
        painter.setBrush(QColor(30, 90, 220));
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(6.5, 2.5, 3, 3));
        // The dot and the stem of an "i" in white on the blue disc.
        painter.drawRect(QRectF(6.5, 6.5, 3, 7));
    });
}

QIcon downArrowIcon() {
    return drawIcon([](QPainter& painter) { drawArrow(painter, true); });
}

QIcon upArrowIcon() {
    return drawIcon([](QPainter& painter) { drawArrow(painter, false); });
}

QIcon gaugeIcon() {
    return drawIcon([](QPainter& painter) {
        // A round dial with green, yellow and red bands and its needle.
        painter.setPen(QPen(QColor(64, 64, 64), 1));
        painter.setBrush(QColor(245, 245, 245));
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        const QRectF band(3, 3, 10, 10);
        const QColor colours[] = {QColor(0, 170, 0), QColor(230, 190, 0), QColor(220, 0, 0)};
        for (int i = 0; i < 3; ++i) {
            painter.setPen(QPen(colours[i], 2, Qt::SolidLine, Qt::FlatCap));
            // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The
            // bands start at 225, 135 and 45 degrees and each sweeps 90 degrees clockwise, so
            // together they cover 270 degrees and leave the bottom quarter open.
            painter.drawArc(band, (225 - 90 * i) * 16, -90 * 16);
        }
        painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap));
        // From the centre up and to the right at about 53 degrees, so the needle points into the
        // middle (yellow) band.
        painter.drawLine(QPointF(8, 8), QPointF(11, 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(6.5, 6.5, 3, 3));
    });
}

QIcon programIcon() {
    QIcon icon;
    // Each size is added from its own file, so Qt picks the nearest image wherever the icon is
    // shown instead of scaling one image.
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/pixmend.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace pixmend

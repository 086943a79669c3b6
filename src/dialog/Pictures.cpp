/*
 * Paints small pictures with QPainter, so there are no image files to load. The public functions
 * follow one path: blank() gives a transparent canvas of fixed pixel size, the painter adds shapes
 * from back to front, later ones covering earlier ones, and the result goes out as a QPixmap or
 * wrapped in a QIcon. sourceTypePicture leaves the drawing to one of three helpers that count on a
 * 32 x 32 canvas.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace dialog {
namespace {

const QColor blue(0x2b, 0x57, 0x9a);

// The fill is needed because a new QPixmap starts with undefined pixels.
QPixmap blank(int width, int height)
{
    QPixmap picture(width, height);
    picture.fill(Qt::transparent);
    return picture;
}

// A green sheet with grid lines.
void drawWorksheet(QPainter &painter)
{
    painter.setPen(QPen(QColor(0x1d, 0x6f, 0x42), 1.5));
    painter.setBrush(QColor(0xe9, 0xf5, 0xee));
    painter.drawRect(QRectF(2.5, 2.5, 27, 27));
    painter.setBrush(QColor(0x1d, 0x6f, 0x42));
    painter.drawRect(QRectF(2.5, 2.5, 27, 7));
    // The sheet is 27 wide from 2.5, so lines at 11.5 and 20.5 cut it into three columns of 9;
    // they start at 9.5, the lower edge of the header band.
    for (qreal x : {11.5, 20.5})
        painter.drawLine(QPointF(x, 9.5), QPointF(x, 29.5));
    for (qreal y : {16.5, 23.0})
        painter.drawLine(QPointF(2.5, y), QPointF(29.5, y));
}

// A dark red cylinder.
void drawDatabase(QPainter &painter)
{
    const QColor rim(0x8a, 0x1f, 0x2a);
    painter.setPen(QPen(rim, 1.5));
    painter.setBrush(QColor(0xf6, 0xe3, 0xe5));
    QPainterPath body;
    body.moveTo(5, 7);
    body.lineTo(5, 25);
    // Sweeps counter-clockwise from the left end (5, 25) through the bottom to (27, 25). The path
    // stays open at the top, where the lid ellipse covers the gap.
    body.arcTo(QRectF(5, 21, 22, 8), 180, 180);
    body.lineTo(27, 7);
    painter.drawPath(body);
    painter.setBrush(rim);
    painter.drawEllipse(QRectF(5, 3, 22, 8));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo above, hence the factor 16.
    painter.drawArc(QRectF(5, 12, 22, 8), 180 * 16, 180 * 16);
}

// A page with a folded corner and text lines.
void drawTextFile(QPainter &painter)
{
    painter.setPen(QPen(QColor(0x55, 0x5b, 0x66), 1.5));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF{{6.5, 2.5}, {20.5, 2.5}, {26.5, 8.5}, {26.5, 29.5}, {6.5, 29.5}});
    painter.drawPolyline(QPolygonF{{20.5, 2.5}, {20.5, 8.5}, {26.5, 8.5}});
    painter.setPen(QPen(blue, 1.5));
    for (qreal y : {13.5, 18.0, 22.5})
        painter.drawLine(QPointF(10, y), QPointF(23, y));
}

}   // namespace

QIcon sourceTypePicture(int picture)
{
    QPixmap pixmap = blank(32, 32);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (picture) {
    case 1: drawWorksheet(painter); break;
    case 2: drawDatabase(painter); break;
    // Picture 3 and any unknown number end up here.
    default: drawTextFile(painter); break;
    }
    return QIcon(pixmap);
}

QIcon contactCardPicture()
{
    QPixmap pixmap = blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(blue, 1));
    painter.setBrush(QColor(0xf4, 0xf7, 0xfc));
    // With a pen 1 wide, an edge at 0.5 covers exactly the pixel from 0 to 1 and stays sharp.
    painter.drawRoundedRect(QRectF(0.5, 2.5, 15, 11), 1.5, 1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue);
    painter.drawEllipse(QRectF(2.5, 4.5, 4, 4));
    // The upper half of a circle, closed by a flat line at 11.5, makes the shoulders; its centre x
    // of 4.5 is that of the head above.
    painter.drawChord(QRectF(1.5, 8.5, 6, 6), 0, 180 * 16);
    painter.setPen(QPen(blue, 1));
    for (qreal y : {5.5, 8.0, 10.5})
        painter.drawLine(QPointF(9, y), QPointF(13.5, y));
    return QIcon(pixmap);
}

QIcon folderPicture()
{
    QPixmap pixmap = blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xa8, 0x76, 0x1c), 1));
    painter.setBrush(QColor(0xf5, 0xc8, 0x5c));
    painter.drawPolygon(QPolygonF{{0.5, 3.5}, {5.5, 3.5}, {7.5, 5.5}, {15.5, 5.5}, {15.5, 13.5}, {0.5, 13.5}});
    painter.setBrush(QColor(0xfb, 0xdc, 0x8a));
    // The lighter front is drawn over the lower part of the folder and leaves the tab visible.
    painter.drawRect(QRectF(0.5, 7.5, 15, 6));
    return QIcon(pixmap);
}

QPixmap stepPicture()
{
    QPixmap picture = blank(12, 12);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf0, 0x9a, 0x1c));
    painter.drawPolygon(QPolygonF{{2, 1}, {11, 6}, {2, 11}});
    return picture;
}

QPixmap loadingPicture()
{
    QPixmap picture = blank(64, 44);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        // Each envelope is shifted by 8 and 6 from the one before; the last spans 20 to 60 and 16
        // to 42, which still fits the 64 x 44 canvas.
        const QRectF body(4 + 8 * i, 4 + 6 * i, 40, 26);
        painter.setPen(QPen(blue, 1.5));
        painter.setBrush(i == 2 ? QColor(0xe8, 0xf0, 0xfb) : QColor(0xd0, 0xde, 0xf2));
        painter.drawRect(body);
        painter.drawPolyline(QPolygonF{body.topLeft(), QPointF(body.center().x(), body.top() + 14), body.topRight()});
    }
    return picture;
}

QPixmap helpPicture()
{
    QPixmap picture = blank(40, 40);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(blue.darker(130), 1.5));
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(6.5, 3.5, 27, 33), 3, 3);
    painter.setBrush(Qt::white);
    // The white strip reaches x = 33.5, the right edge of the cover, so the pages look open on
    // that side.
    painter.drawRect(QRectF(9.5, 30.5, 24, 4));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The box ends at 30.5, where the page strip begins, so the mark is centred on the cover above
    // it.
    painter.drawText(QRectF(6.5, 3.5, 27, 27), Qt::AlignCenter, u"?"_s);
    return picture;
}

}   // namespace dialog

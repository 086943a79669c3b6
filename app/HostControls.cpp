/*
 * Paints the pictures of the host's own buttons in code and builds the controls that carry them.
 * makeHostControl gives a control its own identifier as its face, and faceIcon turns a face back
 * into a picture, so the two are tied together by the HostControlId values alone. Nothing is
 * cached: a call builds a new control or paints a new icon. A further host control needs a place
 * in isHostControl, in the caption choice and in the faceIcon switch.
 */
#include "HostControls.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace app {
namespace {

constexpr int iconSize = 32;

QPixmap blankPixmap()
{
    QPixmap pixmap(iconSize, iconSize);
    // A new QPixmap holds undefined pixels, so it must be cleared before anything is painted on
    // it; transparency keeps the area round the drawing see-through.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// An envelope with an arrow leaving it.
QIcon sendIcon()
{
    QPixmap pixmap = blankPixmap();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF envelope(2.5, 8.5, 22, 16);
    painter.setPen(QPen(QColor(0x2b, 0x4a, 0x80), 2));
    painter.setBrush(QColor(0xf4, 0xf7, 0xfc));
    painter.drawRoundedRect(envelope, 2, 2);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    // The flap's tip lies at (13.5, 17.5): the envelope's middle across, 9 below its top edge at
    // 8.5.
    flap.lineTo(envelope.center().x(), envelope.top() + 9);
    flap.lineTo(envelope.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    // Painted after the envelope, because the arrow overlaps its lower right corner and has to
    // cover it.
    QPainterPath arrow;
    arrow.moveTo(18, 20);
    arrow.lineTo(24, 20);
    arrow.lineTo(24, 16);
    arrow.lineTo(31, 23);
    arrow.lineTo(24, 30);
    arrow.lineTo(24, 26);
    arrow.lineTo(18, 26);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0x1d, 0x6b, 0x2f), 1.2));
    painter.setBrush(QColor(0x3c, 0xa5, 0x4f));
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

// A cross in a circle.
QIcon closeIcon()
{
    QPixmap pixmap = blankPixmap();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x8a, 0x1c, 0x1c), 1.5));
    painter.setBrush(QColor(0xd6, 0x3c, 0x3c));
    painter.drawEllipse(QRectF(3.5, 3.5, 25, 25));
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(11, 11), QPointF(21, 21));
    painter.drawLine(QPointF(21, 11), QPointF(11, 21));
    return QIcon(pixmap);
}

}   // namespace

bool isHostControl(int id)
{
    return id == idClose || id == idSend;
}

std::shared_ptr<host::CommandBarControl> makeHostControl(HostControlId id)
{
    auto control = std::make_shared<host::CommandBarControl>(host::msoControlButton, id, false);
    control->setCaption(id == idSend ? u"Send"_s : u"Close"_s);
    control->setFaceId(id);
    control->setStyle(host::msoButtonIconAndCaption);
    return control;
}

QIcon faceIcon(int faceId)
{
    switch (faceId) {
    case idSend: return sendIcon();
    case idClose: return closeIcon();
    default: return {};
    }
}

}   // namespace app

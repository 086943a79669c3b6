/*
 * A left-button release inside the label emits clicked(); dragging off it first cancels the click.
 */
#include "ClickLabel.h"

#include <QMouseEvent>

namespace dialog {

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}   // namespace dialog

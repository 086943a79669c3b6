/*
 * Answers a tooltip request with the cell's whole text when the style's text area is too narrow
 * for it or the text has a line break.
 */
#include "ElidedTextDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace dialog {

bool ElidedTextDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // This area leaves out a cell's icon and tick box, which initStyleOption() must have filled in
    // first.
    const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool cut = text.contains(u'\n') || item.fontMetrics.horizontalAdvance(text) > room.width();
    if (text.isEmpty() || !cut) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view, option.rect);
    return true;
}

}   // namespace dialog

/*
 * Gives list cells a tooltip only when their text does not fit, and sets up the column widths that
 * decide what fits. fitColumnsToAddresses() installs the delegate, with the view as its parent,
 * and then the header modes.
 */
#include "ElidedTextDelegate.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeView>

namespace dialog {

bool ElidedTextDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The style gives the space left for text after any icon or check box, which is narrower than
    // the cell.
    const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
    const QString text = index.data(Qt::DisplayRole).toString();
    // A text with a line break counts as cut whatever its width.
    const bool cut = text.contains(u'\n') || item.fontMetrics.horizontalAdvance(text) > room.width();
    if (text.isEmpty() || !cut) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view, option.rect);
    return true;
}

void fitColumnsToAddresses(QTreeView *view)
{
    view->setItemDelegate(new ElidedTextDelegate(view));
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Stretch);
    // Section 0 exists only once a model brings columns, so its mode is set on each count change
    // and once now for a model already present.
    const auto fitFirst = [header](int, int count) {
        if (count > 0)
            header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    };
    QObject::connect(header, &QHeaderView::sectionCountChanged, header, fitFirst);
    fitFirst(0, header->count());
}

}   // namespace dialog

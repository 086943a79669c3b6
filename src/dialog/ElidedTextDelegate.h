#pragma once

#include <QStyledItemDelegate>

namespace dialog {

// Draws cells as usual and shows a cell's whole text as its tooltip when the cell cuts it.
class ElidedTextDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};

}   // namespace dialog

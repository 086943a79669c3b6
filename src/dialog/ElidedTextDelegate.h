#pragma once

#include <QStyledItemDelegate>

class QTreeView;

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

// A list's columns: the first (the address) as wide as its longest text, the others sharing
// the rest of the width; cut texts get tooltips. Holds for every model the view is given.
void fitColumnsToAddresses(QTreeView *view);

}   // namespace dialog

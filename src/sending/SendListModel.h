#pragma once

#include "SendList.h"

#include <QAbstractTableModel>

namespace sending {

// The send list as ListView2 shows it: columns replaced by every send button, rows appended.
class SendListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit SendListModel(QStringList headers, QObject *parent = nullptr);

    const SendList &list() const { return m_list; }
    // Removes every column; the rows stay.
    void clearColumns();
    void addColumn(const QString &header);
    // Appends a row: its text (the address) first, then its further values.
    void appendRow(const QStringList &row);
    // Replaces every row; the columns stay.
    void setRows(QList<QStringList> rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    SendList m_list;
};

}   // namespace sending

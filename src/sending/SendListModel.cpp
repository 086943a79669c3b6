/*
 * Holds a send list and presents it as a Qt table, with the headers as columns and the list's rows
 * as table rows. After construction, each change sits between the matching begin and end calls,
 * which keeps attached views in step. Headers and rows change independently, so a row may hold
 * fewer or more values than there are headers.
 */
#include "SendListModel.h"

namespace sending {

SendListModel::SendListModel(QStringList headers, QObject *parent) : QAbstractTableModel(parent)
{
    m_list.headers = std::move(headers);
}

void SendListModel::clearColumns()
{
    // Without headers the last column would be -1, which is no valid range for
    // beginRemoveColumns().
    if (m_list.headers.isEmpty())
        return;
    beginRemoveColumns({}, 0, int(m_list.headers.size()) - 1);
    m_list.headers.clear();
    endRemoveColumns();
}

void SendListModel::addColumn(const QString &header)
{
    const int column = int(m_list.headers.size());
    beginInsertColumns({}, column, column);
    m_list.headers.append(header);
    endInsertColumns();
}

void SendListModel::appendRow(const QStringList &row)
{
    const int at = int(m_list.rows.size());
    beginInsertRows({}, at, at);
    m_list.rows.append(row);
    endInsertRows();
}

void SendListModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_list.rows = std::move(rows);
    endResetModel();
}

int SendListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

int SendListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.headers.size());
}

QVariant SendListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const QStringList &row = m_list.rows.at(index.row());
    // With three headers and a row of two values, column 2 shows empty text.
    return index.column() < row.size() ? row.at(index.column()) : QString();
}

QVariant SendListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= m_list.headers.size())
        return {};
    return m_list.headers.at(section);
}

}   // namespace sending

/*
 * Holds the merge rows with a parallel list of check states and a running count of the checked
 * ones. A view reads through data() and headerData() and changes a single state through setData(),
 * while the bulk calls go through setAllChecked(). States and count are both updated before a
 * change is signalled, so a listener sees them agree.
 */
#include "MergeResultModel.h"

#include "language/Language.h"

using namespace Qt::StringLiterals;

namespace sources {

MergeResultModel::MergeResultModel(QObject *parent) : QAbstractTableModel(parent) {}

QList<QStringList> MergeResultModel::checkedRows() const
{
    QList<QStringList> checked;
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_checked[size_t(row)])
            checked.append(m_rows.at(row));
    }
    return checked;
}

void MergeResultModel::checkAll()
{
    setAllChecked(true);
}

void MergeResultModel::uncheckAll()
{
    setAllChecked(false);
}

// Sets every state and then the count itself, so the count cannot drift from the rows
// whatever a view reports about the single changes.
void MergeResultModel::setAllChecked(bool checked)
{
    std::fill(m_checked.begin(), m_checked.end(), char(checked));
    m_checkIt = checked ? qint16(m_rows.size()) : qint16(0);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    emit CheckItChanged(m_checkIt);
}

void MergeResultModel::replace(QStringList headers, QList<QStringList> rows)
{
    // The new columns, rows and states go in between the reset calls, because views drop their old
    // indexes and read again when the reset ends.
    beginResetModel();
    m_headers = std::move(headers);
    m_rows = std::move(rows);
    // One state per row; a different length would break the indexing in data() and checkedRows().
    m_checked.assign(size_t(m_rows.size()), 0);
    m_checkIt = 0;
    endResetModel();
    emit CheckItChanged(m_checkIt);
}

void MergeResultModel::setPicture(const QVariant &picture)
{
    m_picture = picture;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

bool MergeResultModel::isCell(const QModelIndex &index) const
{
    // Turns away the root index, indexes of another model and those past the current rows or
    // columns, so the callers can index the lists directly.
    return index.isValid() && index.model() == this && index.row() < m_rows.size() && index.column() < m_headers.size();
}

int MergeResultModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MergeResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant MergeResultModel::data(const QModelIndex &index, int role) const
{
    if (!isCell(index))
        return {};
    switch (role) {
    // value() gives an empty text when a row is shorter than the headers, where at() would assert.
    case Qt::DisplayRole: return m_rows.at(index.row()).value(index.column());
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return m_checked[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole: return index.column() == 0 ? m_picture : QVariant();
    default: return {};
    }
}

QVariant MergeResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

Qt::ItemFlags MergeResultModel::flags(const QModelIndex &index) const
{
    if (!isCell(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

bool MergeResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0 || !isCell(index))
        return false;
    // Qt::Checked is 2, so a partial check (1) counts as unchecked.
    const bool checked = value.toInt() == Qt::Checked;
    char &state = m_checked[size_t(index.row())];
    // A repeat of the current state is accepted without a signal; counting it would move the count
    // away from the rows.
    if (bool(state) == checked)
        return true;
    state = char(checked);
    m_checkIt = qint16(m_checkIt + (checked ? 1 : -1));
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit CheckItChanged(m_checkIt);
    return true;
}

QString checkedCountText(qint16 count)
{
    return language::LangText(language::Text::AddressesChecked, QString::number(count));
}

}   // namespace sources

/*
 * Holds the rows of one contact list and keeps them in order for the views. Ticks from a view or
 * from code all pass through setChecked, which reports only real changes, so a listener can keep a
 * count by adding and subtracting. Once sort has run, the rows stay ordered by the sort column:
 * addRow searches for its place on that assumption, and header clicks and enableSorting go through
 * sort, which orders everything again.
 */
#include "ContactListModel.h"

#include "host/Error.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace contacts {
namespace {

// The user's collation, in numeric mode and without regard to case. The C locale's collation
// compares code units and knows no numeric mode, so English stands in for it.
const QCollator &rowCollator()
{
    // Built once, at the first comparison; a later change of the system locale has no effect on
    // it.
    static const QCollator collator = [] {
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

}   // namespace

ContactListModel::ContactListModel(const QStringList &headers, QObject *parent) : QAbstractTableModel(parent)
{
    setHeaders(headers);
}

int ContactListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContactListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : contactColumns;
}

QVariant ContactListModel::data(const QModelIndex &index, int role) const
{
    // Guards the unchecked access to m_rows below: an index of another model, or one out of range,
    // gives an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ContactRow &contact = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return contact.columns[size_t(index.column())];
    case Qt::CheckStateRole:
        return index.column() == 0 ? QVariant(contact.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case ImageRole: return index.column() == 0 ? QVariant(3) : QVariant();
    default: return {};
    }
}

bool ContactListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // Anything but Unchecked ticks the row, a partial check included.
    setChecked(index.row(), value.toInt() != Qt::Unchecked);
    return true;
}

Qt::ItemFlags ContactListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return index.column() == 0 ? flags | Qt::ItemIsUserCheckable : flags;
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= contactColumns)
        return {};
    return m_headers.at(section);
}

void ContactListModel::setHeaders(const QStringList &headers)
{
    m_headers = headers;
    // Pads a short list with empty titles and cuts a long one, so headerData can use any section
    // below contactColumns.
    m_headers.resize(contactColumns);
    emit headerDataChanged(Qt::Horizontal, 0, contactColumns - 1);
}

void ContactListModel::addRow(const std::array<QString, contactColumns> &columns, const QString &key)
{
    // Both checks come before any change, so a refused row leaves the model as it was. Rows
    // without a key are never compared.
    if (!key.isEmpty() && m_keys.contains(key))
        throw mm::Error(u"The list has a row with the key %1 already."_s.arg(key));
    if (m_rows.size() >= size_t(maxRows))
        throw mm::Error(u"A list holds at most %1 rows."_s.arg(maxRows), mm::ErrorKind::Overflow);
    auto place = m_rows.end();
    if (m_sorted) {
        const QString &text = columns[size_t(m_sortColumn)];
        // The upper bound puts a new row behind those with equal text, where the stable sort would
        // also leave it. With a, b, b, c a new b goes to row 3.
        place = std::upper_bound(m_rows.begin(), m_rows.end(), text, [this](const QString &t, const ContactRow &r) {
            return goesBefore(t, r.columns[size_t(m_sortColumn)]);
        });
    }
    const int at = int(place - m_rows.begin());
    // Views must hear of the insertion before m_rows changes; `at` is the row number the new row
    // will have.
    beginInsertRows({}, at, at);
    m_rows.insert(place, ContactRow{columns, key, false});
    if (!key.isEmpty())
        m_keys.insert(key);
    endInsertRows();
}

void ContactListModel::setChecked(int row, bool checked)
{
    ContactRow &contact = m_rows.at(size_t(row));
    // Without this return, ticking a ticked row would emit tickChanged again and the total of
    // checked addresses would drift.
    if (contact.checked == checked)
        return;
    contact.checked = checked;
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
    emit tickChanged(checked);
}

void ContactListModel::setAllChecked(bool checked)
{
    // Goes row by row so that tickChanged is emitted once for each row that changes.
    for (int row = 0; row < int(m_rows.size()); ++row)
        setChecked(row, checked);
}

void ContactListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= contactColumns)
        return;
    // Column, order and flag change together with the rows: addRow's binary search needs rows that
    // already follow them.
    m_sortColumn = column;
    m_sortOrder = order;
    m_sorted = true;
    sortRows();
}

void ContactListModel::headerClick(int column)
{
    // With column 2 ascending, a click on 2 gives descending, and a click on 0 then gives 0
    // ascending.
    if (column != m_sortColumn)
        sort(column, Qt::AscendingOrder);
    else
        sort(column, m_sortOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ContactListModel::enableSorting()
{
    sort(m_sortColumn, m_sortOrder);
}

bool ContactListModel::goesBefore(const QString &a, const QString &b) const
{
    const int order = rowCollator().compare(a, b);
    // Strict in both directions, as upper_bound requires: equal texts never go before each other.
    return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
}

void ContactListModel::sortRows()
{
    // Sort keys once per row: far cheaper than collating every pair the sort compares.
    const QCollator &collator = rowCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(m_rows.size());
    for (const ContactRow &contact : m_rows)
        keys.push_back(collator.sortKey(contact.columns[size_t(m_sortColumn)]));
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // Sorts row numbers, not rows, so the keys stay matched to their rows. Equal rows keep their
    // present order, in descending order too, since the comparison is turned round rather than the
    // result.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int compared = keys[size_t(a)].compare(keys[size_t(b)]);
        return ascending ? compared < 0 : compared > 0;
    });

    // Must precede the moves, so that views can save their selection and current cell as
    // persistent indexes, which are remapped below.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<ContactRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRow(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // The inverse of order, from old row to new. Texts b, c, a sorted ascending give order 2,
        // 0, 1 and newRow 1, 2, 0.
        newRow[size_t(order[i])] = int(i);
        // Each row is moved exactly once, with its key and check mark; m_rows holds emptied rows
        // until the assignment below.
        sorted.push_back(std::move(m_rows[size_t(order[i])]));
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after.append(index(newRow[size_t(old.row())], old.column()));
    // Without this, a selection would stay at its row number and point to another contact.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}   // namespace contacts

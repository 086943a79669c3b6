#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include <array>
#include <vector>

namespace contacts {

// The number of the ImageList1 picture an entry shows: 1 a folder, 3 a contact card. Pictures
// are widgets' business; the models only say which one.
inline constexpr int ImageRole = Qt::UserRole + 1;

inline constexpr int contactColumns = 6;
// A list holds at most this many rows: row numbers are 16-bit.
inline constexpr int maxRows = 32767;

// One row of a contact list.
struct ContactRow {
    // The address (the row text), first name, last name, company, title, full name.
    std::array<QString, contactColumns> columns;
    QString key;   // unique within its list; empty: the row has no key
    bool checked = false;
};

// One contact list (an element of ListView1): rows with a check box each, six columns and the
// list's own sort state. Sorting orders the rows by the text of the sort column, numbers by
// their value and letters without regard to case; check marks move with their rows.
class ContactListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // headers: the six column titles.
    explicit ContactListModel(const QStringList &headers, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Qt::CheckStateRole on column 0 ticks or clears the row.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Switches sorting on with this column and order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const QStringList &headers() const { return m_headers; }
    void setHeaders(const QStringList &headers);

    // Adds an unchecked row at the end, or at its place while sorting is on. Throws mm::Error
    // when another row has the same non-empty key or the list is full.
    void addRow(const std::array<QString, contactColumns> &columns, const QString &key = {});
    const ContactRow &row(int index) const { return m_rows.at(index); }

    // Ticks or clears one row; tickChanged follows when its state changed.
    void setChecked(int row, bool checked);
    // Ticks (or clears) every row that is not so yet, first to last in the present order.
    void setAllChecked(bool checked);

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    bool isSorted() const { return m_sorted; }
    // A click on the header of `column` (0 the address): a new column sorts ascending, the
    // sort column again reverses the order.
    void headerClick(int column);
    // Sorts by the present sort column and order from now on.
    void enableSorting();

signals:
    // One row changed its tick: ticked is its new state.
    void tickChanged(bool ticked);

private:
    bool goesBefore(const QString &a, const QString &b) const;
    void sortRows();

    QStringList m_headers;
    std::vector<ContactRow> m_rows;
    QSet<QString> m_keys;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_sorted = false;
};

}   // namespace contacts

#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace sources {

// The most rows the list takes: its checked count is a 16-bit number.
inline constexpr int maxRows = 32767;

// The merge result list lvwResult: column 1 holds the address under the e-mail field's name,
// the further columns the merge fields. Every row carries one value per column and a check box
// in column 1; CheckIt counts the checked rows. Only replace() changes columns and rows, and it
// changes both at once, so headers and rows always agree.
class MergeResultModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit MergeResultModel(QObject *parent = nullptr);

    // The column headers, the e-mail field first; empty until the first import.
    const QStringList &headers() const { return m_headers; }
    // The rows, each the address followed by one value per merge column.
    const QList<QStringList> &rows() const { return m_rows; }
    bool isChecked(int row) const { return m_checked.at(size_t(row)) != 0; }

    // What "Send By Merging" copies: the checked rows in list order.
    QList<QStringList> checkedRows() const;

    // The number of checked rows (shown by Label21).
    qint16 CheckIt() const { return m_checkIt; }

    // Command13 "Check All" / Command14 "Uncheck All": the count ends at the row count or at 0.
    void checkAll();
    void uncheckAll();

    // The end of a completed import: new columns and rows, none of them checked, CheckIt 0.
    // The caller keeps to maxRows.
    void replace(QStringList headers, QList<QStringList> rows);

    // Picture 3 of ImageList1, shown in front of every row; the dialog passes its icon.
    void setPicture(const QVariant &picture);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Qt::CheckStateRole on column 1 checks or unchecks a row; CheckIt moves by one per change.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void CheckItChanged(qint16 count);

private:
    void setAllChecked(bool checked);
    bool isCell(const QModelIndex &index) const;

    QStringList m_headers;
    QList<QStringList> m_rows;
    std::vector<char> m_checked;
    qint16 m_checkIt = 0;
    QVariant m_picture;
};

// Label21's caption for a checked count: text 30 of the loaded language.
QString checkedCountText(qint16 count);

}   // namespace sources

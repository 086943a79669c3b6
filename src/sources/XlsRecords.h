#pragma once

#include "NumberFormat.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace sources {

// What an .xls cell's record says beyond the value FreeXL reads: that it is a boolean or an error
// (FreeXL gives both as numbers), or the number format of a number.
struct XlsCell {
    enum class Kind : quint8 { Number, Boolean, Error };
    Kind kind = Kind::Number;
    bool truth = false;
    quint16 formatId = 0;
};

// The cell records of one worksheet of an Excel 97-2003 (BIFF8) workbook, read from the Workbook
// stream of its compound file, with the number formats and the date system of the workbook. The
// file is untrusted: every offset, length and sector chain is checked, and a damaged or missing
// part, a sheet not found or an older BIFF version reads as nothing known (the cells then keep
// FreeXL's values).
class XlsSheetRecords
{
public:
    // `sheet` is found by its name, as the workbook stores it.
    static XlsSheetRecords read(QByteArrayView file, const QString &sheet);

    // The cell at (row, column), from 0, when it is a boolean, an error or a number in a format
    // other than General.
    std::optional<XlsCell> cell(quint32 row, quint32 column) const;
    // The format of a number cell's format id.
    CellFormat format(quint16 formatId) const { return m_formats.value(formatId); }
    bool date1904() const { return m_date1904; }

private:
    QHash<quint32, XlsCell> m_cells;   // by row << 16 | column
    QHash<quint16, CellFormat> m_formats;
    bool m_date1904 = false;
};

}   // namespace sources

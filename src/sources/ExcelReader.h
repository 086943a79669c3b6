#pragma once

#include "SourceReader.h"

namespace sources {

// Reads workbooks: Excel 97-2003 (.xls, FreeXL), Office Open XML (.xlsx, .xlsm) and
// OpenDocument spreadsheets (.ods); the format is told by the file's content.
// - Tables: the worksheets in workbook order; a worksheet is found by its exact name.
// - Fields: the non-blank cells of row 1 (blank: only spaces or nothing), trimmed, each with
//   the column it came from, so a blank header cell does not shift the columns after it.
// - Records: every row from 2 down to the last row that holds a value, gaps of empty rows
//   included, so no row with data is passed over. A row with a blank address but other values
//   is handed on (with an empty address) so the import can report it; a wholly blank row is no
//   record. Numbers read as the cell's number format shows them, dates as "2024-03-01" in the
//   workbook's own date system, booleans as "TRUE" / "FALSE", empty cells as empty text. The
//   row number of a record is its sheet row (row 1 holds the field names).
// The libraries and the zip and XML parsing are not to be trusted with damaged or hostile files:
// the add-in runs this reader in the helper program (ChildReader), never in its own process.
class ExcelReader final : public TableReader
{
public:
    AddressForm addressForm() const override { return AddressForm::Trimmed; }
    mm::Result<QStringList> tables(const QString &path) const override;
    mm::Result<QList<Field>> fields(const QString &path, const QString &table) const override;
    mm::Result<void> read(const QString &path, const QString &table, const Field &address, const QList<Field> &merge,
                          const RecordSink &record) const override;
};

}   // namespace sources

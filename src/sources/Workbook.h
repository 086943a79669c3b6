#pragma once

#include "host/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sources {

// One open workbook of any format the workbook source reads: its sheet names and the rows of
// one sheet, top to bottom. Destroying it closes the file.
class Workbook
{
public:
    // row: from 0; cells: the row's cells from column 0, as text, empty for empty cells (the list
    // may end before the last column). Returns false to stop.
    using RowSink = std::function<bool(qint64 row, const QStringList &cells)>;

    virtual ~Workbook() = default;

    virtual mm::Result<QStringList> sheetNames() = 0;
    // Every row that holds a value, from the top to the sheet's last row, until `row` says stop;
    // rows the sink is not called for are empty. A sheet is found by its exact name.
    virtual mm::Result<void> readRows(const QString &sheet, const RowSink &row) = 0;
};

// Opens the workbook at `path`, choosing the format by the file's content: Excel 97-2003 (.xls),
// Office Open XML (.xlsx, .xlsm) or OpenDocument (.ods).
mm::Result<std::unique_ptr<Workbook>> openWorkbook(const QString &path);

// The format readers. openOdsWorkbook hands a zip that is no OpenDocument spreadsheet on to
// openXlsxWorkbook.
mm::Result<std::unique_ptr<Workbook>> openXlsWorkbook(const QString &path);
mm::Result<std::unique_ptr<Workbook>> openXlsxWorkbook(const QString &path);
mm::Result<std::unique_ptr<Workbook>> openOdsWorkbook(const QString &path);

// A number in the General format: whole numbers below 10^15 without decimals, others with up
// to 15 significant digits.
QString numberText(double value);

// "TRUE" or "FALSE", as a sheet shows a boolean cell.
QString booleanText(bool value);

// The text of a date, a time or both, as the .xls reader gives them: "2024-03-01",
// "13:45:00", "2024-03-01 13:45:00".
QString dateText(int year, int month, int day);
QString timeText(int seconds);

// The error for a sheet name the workbook does not have.
mm::ResultError noSuchSheet(const QString &path, const QString &sheet);

// The error for a file that is no workbook of a known kind, or a damaged one.
mm::ResultError notAWorkbook(const QString &path, const QString &detail = {});

}   // namespace sources

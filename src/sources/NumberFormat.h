#pragma once

#include <QHash>
#include <QString>

namespace sources {

// A small formatter for spreadsheet number format codes, so a number reads as the sheet shows
// it: "0.00" gives "3.10", "0%" gives "25%", "#,##0.00 [$€-407]" gives "1,234.50 €".
// Covered: up to four sections (positive;negative;zero;text), literal text ("…", \x, [$sym-id]),
// colours and conditions (dropped), padding (_x as a space, *x dropped), digit placeholders
// 0 # ? with "." decimals and "," grouping, trailing "," per thousand, "%" and scientific
// "E+00". Fractions ("# ?/?") and anything unknown read in the General format. The decimal point
// and the group separator are "." and ",", whatever the locale. Dates are not formatted here.
QString formatNumber(double value, const QString &code);

// The code of an Office Open XML built-in number format (ids 0 to 49); empty for date and time
// formats and ids without a fixed code. Ids 5 to 8 (currency in the system's locale) are given
// without a currency symbol.
QString builtInNumberFormat(int id);

enum class DateKind { None, Date, Time, DateTime };

// How a cell style shows a number: as a date or time, else by its number format code (empty:
// the General format).
struct CellFormat {
    DateKind kind = DateKind::None;
    QString code;
};

// The format of number format `id`: a workbook's own code from `customFormats`, else the
// built-in one; dates and times known by the built-in ids and by the letters of custom codes.
CellFormat cellFormat(int id, const QHash<int, QString> &customFormats);

// A number cell's text in its format: a date or time in the workbook's date system (serials
// counted from 1900 or from 1904), otherwise the number as its code shows it.
QString numberCellText(double value, const CellFormat &format, bool date1904);

}   // namespace sources

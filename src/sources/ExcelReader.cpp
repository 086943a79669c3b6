/*
 * Lists the worksheets of a spreadsheet file, takes field names from the first row and streams the
 * rows below it. tables(), fields() and read() each open the file anew through openWorkbook(),
 * which chooses the format by the first bytes and not by the file name. From there they work
 * through the Workbook interface, whatever the format. The functions before that turn cell values
 * into text that does not depend on the locale, and build the shared error texts.
 */
#include "ExcelReader.h"

#include "Workbook.h"
#include "host/TextUtil.h"
#include "language/Language.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {
namespace {

bool isBlank(const QString &text)
{
    return host::trimSpaces(text).isEmpty();
}

}   // namespace

QString numberText(double value)
{
    // Whole values below 1e15 are written in full, without a decimal point or exponent. Others get
    // up to 15 significant digits, which hides binary rounding: 0.1 + 0.2 reads 0.3, and 1e15
    // itself reads 1e+15.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 15);
}

QString booleanText(bool value)
{
    return value ? u"TRUE"_s : u"FALSE"_s;
}

QString dateText(int year, int month, int day)
{
    return u"%1-%2-%3"_s.arg(year, 4, 10, QChar(u'0')).arg(month, 2, 10, QChar(u'0')).arg(day, 2, 10, QChar(u'0'));
}

QString timeText(int seconds)
{
    // 3725 seconds give 01:02:05. Hours do not wrap at a day, so 90000 gives 25:00:00.
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

mm::ResultError noSuchSheet(const QString &path, const QString &sheet)
{
    return {LangText(Text::NoSuchWorksheet, QStringList{QDir::toNativeSeparators(path), sheet})};
}

mm::ResultError notAWorkbook(const QString &path, const QString &detail)
{
    if (detail.isEmpty())
        return {LangText(Text::NotAWorkbook, QStringList{QDir::toNativeSeparators(path)})};
    return {LangText(Text::NotAWorkbookDetail, QStringList{QDir::toNativeSeparators(path), detail})};
}

mm::Result<std::unique_ptr<Workbook>> openWorkbook(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return mm::ResultError{
            LangText(Text::FileNotOpened, QStringList{QDir::toNativeSeparators(path), file.errorString()})};
    // Enough for the longer of the two signatures. A shorter or empty file yields fewer bytes,
    // matches neither and is reported as no workbook.
    const QByteArray start = file.read(8);
    file.close();
    if (start.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))   // an OLE2 compound file
        return openXlsWorkbook(path);
    if (!start.startsWith("PK\x03\x04"))
        return notAWorkbook(path);
    return openOdsWorkbook(path);   // a zip: an OpenDocument spreadsheet, else Office Open XML
}

mm::Result<QStringList> ExcelReader::tables(const QString &path) const
{
    const mm::Result<std::unique_ptr<Workbook>> book = openWorkbook(path);
    if (!book)
        return mm::ResultError{book.error()};
    return (*book)->sheetNames();
}

mm::Result<QList<Field>> ExcelReader::fields(const QString &path, const QString &table) const
{
    const mm::Result<std::unique_ptr<Workbook>> book = openWorkbook(path);
    if (!book)
        return mm::ResultError{book.error()};
    QList<Field> fields;
    const mm::Result<void> read = (*book)->readRows(table, [&](qint64 row, const QStringList &cells) {
        for (qsizetype column = 0; row == 0 && column < cells.size(); ++column) {
            // Blank header cells give no field, but the column number is kept: Name, blank, City
            // become columns 0 and 2. A field's index in the list can therefore differ from its
            // column.
            if (!isBlank(cells.at(column)))
                fields.append(Field{cells.at(column).trimmed(), int(column)});
        }
        // Stops after the first row delivered; if that is not row 0, the list stays empty.
        return false;
    });
    if (!read)
        return mm::ResultError{read.error()};
    return fields;
}

mm::Result<void> ExcelReader::read(const QString &path, const QString &table, const Field &address,
                                   const QList<Field> &merge, const RecordSink &record) const
{
    const mm::Result<std::unique_ptr<Workbook>> book = openWorkbook(path);
    if (!book)
        return mm::ResultError{book.error()};
    QStringList values;
    return (*book)->readRows(table, [&](qint64 row, const QStringList &cells) {
        // Rows count from 0 in the sheet, so row 0 is the header. A row without cells also passes
        // the all_of test and is skipped.
        if (row == 0 || std::all_of(cells.begin(), cells.end(), isBlank))
            return true;   // the field names; a row of spaces only
        // A row shorter than the header gives empty text here instead of failing, and the same
        // holds for the merge fields.
        const QString addressText = cells.value(address.column);
        values.clear();
        values.append(addressText);
        for (const Field &field : merge)
            values.append(cells.value(field.column));
        // Reported counting from 1, so the row right below the header is number 2; skipped rows
        // leave gaps in the numbers.
        record(row + 1, values);
        return true;
    });
}

}   // namespace sources

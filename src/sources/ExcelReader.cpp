#include "ExcelReader.h"

#include "host/TextUtil.h"

#include <QFile>

#include <freexl.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sources {
namespace {

// The third blank address cell ends an import.
constexpr int blankAddressLimit = 3;

// A workbook opened by FreeXL; closing it releases everything FreeXL holds.
class Workbook
{
public:
    Workbook() = default;
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;
    ~Workbook() { freexl_close(m_handle); }   // FreeXL wants the close even after a failed open

    mm::Result<void> open(const QString &path)
    {
        m_path = path;
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
        if (rc == FREEXL_FILE_NOT_FOUND)
            return mm::ResultError{u"The file %1 could not be opened."_s.arg(path)};
        if (rc != FREEXL_OK)
            return damaged(rc);
        unsigned int password = FREEXL_BIFF_PLAIN;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
            return mm::ResultError{u"The workbook %1 is protected by a password and cannot be read."_s.arg(path)};
        return {};
    }

    mm::Result<QStringList> sheetNames() const
    {
        unsigned int count = 0;
        if (const int rc = freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
            return damaged(rc);
        QStringList names;
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            if (const int rc = freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name); rc != FREEXL_OK)
                return damaged(rc);
            names.append(QString::fromUtf8(name));
        }
        return names;
    }

    // Makes the worksheet named `name` (exact comparison) the one that cellText() reads and
    // gives its number of rows.
    mm::Result<unsigned int> selectSheet(const QString &name)
    {
        const mm::Result<QStringList> names = sheetNames();
        if (!names)
            return mm::ResultError{names.error()};
        const qsizetype index = names->indexOf(name);
        if (index < 0)
            return mm::ResultError{u"The workbook %1 has no worksheet named \"%2\"."_s.arg(m_path, name)};
        if (const int rc = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index)); rc != FREEXL_OK)
            return damaged(rc);
        unsigned int rows = 0;
        unsigned short columns = 0;   // FreeXL gives counts, not the last indexes
        if (const int rc = freexl_worksheet_dimensions(m_handle, &rows, &columns); rc != FREEXL_OK)
            return damaged(rc);
        m_columns = columns;
        return rows;
    }

    unsigned int columnCount() const { return m_columns; }

    // The text of a cell of the selected worksheet; empty outside the sheet and for empty cells.
    QString cellText(unsigned int row, int column) const
    {
        FreeXL_CellValue value{};
        if (column < 0 || column > 0xFFFF
            || freexl_get_cell_value(m_handle, row, static_cast<unsigned short>(column), &value) != FREEXL_OK)
            return {};
        switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return numberText(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return QString::fromUtf8(value.value.text_value);
        default:
            return {};
        }
    }

private:
    // Whole numbers below 10^15 without decimals, others with up to 15 significant digits.
    static QString numberText(double value)
    {
        if (value == std::floor(value) && std::fabs(value) < 1e15)
            return QString::number(value, 'f', 0);
        return QString::number(value, 'g', 15);
    }

    mm::ResultError damaged(int code) const
    {
        if (code == FREEXL_INSUFFICIENT_MEMORY)
            return {u"There is not enough memory to read the workbook %1."_s.arg(m_path)};
        return {u"The file %1 is not an Excel 97-2003 workbook (.xls), or it is damaged (FreeXL error %2)."_s
                    .arg(m_path)
                    .arg(code)};
    }

    const void *m_handle = nullptr;
    QString m_path;
    unsigned int m_columns = 0;
};

} // namespace

mm::Result<QStringList> ExcelReader::tables(const QString &path) const
{
    Workbook book;
    if (mm::Result<void> opened = book.open(path); !opened)
        return mm::ResultError{opened.error()};
    return book.sheetNames();
}

mm::Result<QList<Field>> ExcelReader::fields(const QString &path, const QString &table) const
{
    Workbook book;
    if (mm::Result<void> opened = book.open(path); !opened)
        return mm::ResultError{opened.error()};
    if (mm::Result<unsigned int> rows = book.selectSheet(table); !rows)
        return mm::ResultError{rows.error()};
    QList<Field> fields;
    for (unsigned int column = 0; column < book.columnCount(); ++column) {
        const QString name = book.cellText(0, int(column));
        if (!host::trimSpaces(name).isEmpty())
            fields.append(Field{name, int(column)});
    }
    return fields;
}

mm::Result<void> ExcelReader::read(const QString &path, const QString &table, const Field &address,
                                   const QList<Field> &merge, const RecordSink &record) const
{
    Workbook book;
    if (mm::Result<void> opened = book.open(path); !opened)
        return opened;
    const mm::Result<unsigned int> rows = book.selectSheet(table);
    if (!rows)
        return mm::ResultError{rows.error()};
    int blanks = 0;
    QStringList values;
    for (unsigned int row = 1; row < *rows; ++row) {
        const QString addressText = book.cellText(row, address.column);
        if (host::trimSpaces(addressText).isEmpty()) {
            if (++blanks == blankAddressLimit)
                break;
            continue;
        }
        values.clear();
        values.append(addressText);
        for (const Field &field : merge)
            values.append(book.cellText(row, field.column));
        record(values);
    }
    return {};
}

} // namespace sources

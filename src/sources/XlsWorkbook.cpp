// Excel 97-2003 workbooks (.xls): the values through FreeXL, booleans and number formats from
// the workbook's own records.

#include "Workbook.h"
#include "XlsRecords.h"

#include "language/Language.h"
#include <QDir>
#include <QFile>

#include <freexl.h>

using language::LangText;
using language::Text;

namespace sources {
namespace {

// Keeps one FreeXL handle from open() to destruction. FreeXL supplies a cell's value, and
// XlsSheetRecords, read from the same file for the sheet at hand, tells how that value is to be
// shown; cellText joins the two.
class XlsWorkbook final : public Workbook
{
public:
    explicit XlsWorkbook(QString path) : m_path(std::move(path)) {}
    // The destructor closes the handle, so a copy would close it a second time.
    XlsWorkbook(const XlsWorkbook &) = delete;
    XlsWorkbook &operator=(const XlsWorkbook &) = delete;
    ~XlsWorkbook() override { freexl_close(m_handle); }   // FreeXL wants the close even after a failed open

    // Must succeed before any other method is called, as they all work on the handle it sets.
    mm::Result<void> open()
    {
        const int rc = freexl_open(QFile::encodeName(m_path).constData(), &m_handle);
        if (rc == FREEXL_FILE_NOT_FOUND)
            return mm::ResultError{LangText(Text::WorkbookNotOpened, QStringList{QDir::toNativeSeparators(m_path)})};
        if (rc != FREEXL_OK)
            return damaged(rc);
        // Asked of the handle, hence only after a successful open. A query that fails does not
        // count as a password.
        unsigned int password = FREEXL_BIFF_PLAIN;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK
            && password == FREEXL_BIFF_OBFUSCATED)
            return mm::ResultError{LangText(Text::WorkbookPassword, QStringList{QDir::toNativeSeparators(m_path)})};
        return {};
    }

    mm::Result<QStringList> sheetNames() override
    {
        unsigned int count = 0;
        if (const int rc = freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK)
            return damaged(rc);
        QStringList names;
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            if (const int rc = freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name);
                rc != FREEXL_OK)
                return damaged(rc);
            // A name's place in this list is its FreeXL worksheet index; readRows relies on that.
            names.append(QString::fromUtf8(name));
        }
        return names;
    }

    mm::Result<void> readRows(const QString &sheet, const RowSink &row) override
    {
        const mm::Result<QStringList> names = sheetNames();
        if (!names)
            return mm::ResultError{names.error()};
        // With duplicate names the first sheet is taken.
        const qsizetype index = names->indexOf(sheet);
        if (index < 0)
            return noSuchSheet(m_path, sheet);
        // The dimensions and cell values below are those of the active worksheet, so the selection
        // has to come first.
        if (const int rc = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index));
            rc != FREEXL_OK)
            return damaged(rc);
        unsigned int rows = 0;
        unsigned short columns = 0;   // FreeXL gives counts, not the last indexes
        if (const int rc = freexl_worksheet_dimensions(m_handle, &rows, &columns); rc != FREEXL_OK)
            return damaged(rc);
        // Parsed once for the whole sheet, not per cell.
        const XlsSheetRecords records = sheetRecords(sheet);
        QStringList cells;
        for (unsigned int r = 0; r < rows; ++r) {
            cells.clear();
            // The sink sees a row only if at least one cell has text. Such a row is passed with
            // all its columns, trailing empty ones included.
            bool filled = false;
            for (unsigned short c = 0; c < columns; ++c) {
                cells.append(cellText(records, r, c));
                filled = filled || !cells.last().isEmpty();
            }
            if (filled && !row(r, cells))
                break;
        }
        return {};
    }

private:
    XlsSheetRecords sheetRecords(const QString &sheet) const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The mapping lasts only as long as `file`, so the records are read in full before
        // returning. If the file cannot be mapped, it is read into memory instead.
        if (const uchar *data = file.map(0, file.size()))
            return XlsSheetRecords::read(QByteArrayView(data, file.size()), sheet);
        return XlsSheetRecords::read(file.readAll(), sheet);
    }

    // The record decides first and the FreeXL type second: booleans and errors return early
    // because their FreeXL value would otherwise be taken for a number.
    QString cellText(const XlsSheetRecords &records, unsigned int row, unsigned short column) const
    {
        FreeXL_CellValue value{};
        if (freexl_get_cell_value(m_handle, row, column, &value) != FREEXL_OK)
            return {};
        const std::optional<XlsCell> cell = records.cell(row, column);
        if (cell && cell->kind == XlsCell::Kind::Boolean)
            return booleanText(cell->truth);
        if (cell && cell->kind == XlsCell::Kind::Error)
            return {};   // as the other formats show an error value
        // No record here means a number in the General format. With one, the format and the date
        // system decide the text, so a serial day number can come out as a date.
        const auto number = [&](double number) {
            return cell ? numberCellText(number, records.format(cell->formatId), records.date1904())
                        : numberText(number);
        };
        switch (value.type) {
        case FREEXL_CELL_INT: return number(value.value.int_value);
        case FREEXL_CELL_DOUBLE: return number(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        // Texts, and dates that FreeXL has already turned into text, are passed on unchanged.
        case FREEXL_CELL_TIME: return QString::fromUtf8(value.value.text_value);
        default: return {};
        }
    }

    // Lack of memory gets its own message, since it says nothing about the file; other codes are
    // reported as an unreadable workbook with the code as detail.
    mm::ResultError damaged(int code) const
    {
        if (code == FREEXL_INSUFFICIENT_MEMORY)
            return {LangText(Text::WorkbookNoMemory, QStringList{QDir::toNativeSeparators(m_path)})};
        return notAWorkbook(m_path, LangText(Text::DetailFreeXlError, QString::number(code)));
    }

    QString m_path;
    const void *m_handle = nullptr;
};

}   // namespace

mm::Result<std::unique_ptr<Workbook>> openXlsWorkbook(const QString &path)
{
    auto book = std::make_unique<XlsWorkbook>(path);
    // On failure `book` is destroyed on return, which also closes the handle.
    if (mm::Result<void> opened = book->open(); !opened)
        return mm::ResultError{opened.error()};
    return std::unique_ptr<Workbook>(std::move(book));
}

}   // namespace sources

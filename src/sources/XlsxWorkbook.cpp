// Office Open XML workbooks (.xlsx, .xlsm): zip parts read with QXmlStreamReader.

#include "CsvSource.h"
#include "NumberFormat.h"
#include "Workbook.h"
#include "ZipPackage.h"
#include "language/Language.h"

#include <QHash>
#include <QList>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {
namespace {

// All shared strings together may hold this many characters.
constexpr qsizetype maxSharedCharacters = qsizetype{64} * 1024 * 1024;

// The spreadsheet's elements, in the transitional and the strict namespace. Elements of other
// namespaces may share their local names (an extension's x14:workbookPr) and are passed over.
const QString mainNs = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main"_s;
const QString strictNs = u"http://purl.oclc.org/ooxml/spreadsheetml/main"_s;
const QString relationshipsNs = u"http://schemas.openxmlformats.org/package/2006/relationships"_s;

// Tests the name and namespace only, so it matches start and end elements alike; startsMain and
// endsMain narrow it down.
bool isMain(const QXmlStreamReader &xml, QStringView name)
{
    return xml.name() == name && (xml.namespaceUri() == mainNs || xml.namespaceUri() == strictNs);
}

bool startsMain(const QXmlStreamReader &xml, QStringView name)
{
    return xml.isStartElement() && isMain(xml, name);
}

bool endsMain(const QXmlStreamReader &xml, QStringView name)
{
    return xml.isEndElement() && isMain(xml, name);
}

// "BC12" -> column 54 (from 0); -1 when there are no letters.
int columnOf(QStringView reference)
{
    // Letters are digits of base 26 running from 1 to 26, with no zero: B = 2 and C = 3 give 2 *
    // 26 + 3 = 55, less 1 is 54.
    int column = 0;
    qsizetype i = 0;
    // Stopping after four letters keeps the number within an int however long the reference is.
    // The last valid column, XFD, needs three; four still give a number large enough for readRow
    // to refuse.
    for (; i < reference.size() && reference[i].isLetter() && i < 4; ++i)
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
    return i == 0 ? -1 : column - 1;
}

// The relationship id of an element (r:id, whatever the prefix).
QString relationshipId(const QXmlStreamAttributes &attributes)
{
    // Requiring a namespace passes over a plain `id` attribute that is no relationship id.
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
            return attribute.value().toString();
    }
    return {};
}

// Opening reads the relationships and the sheet list; shared strings and styles wait until the
// first readRows call and are then kept for later sheets. Rows are streamed from the sheet's XML
// to the sink, so one row of cells is held at a time.
class XlsxWorkbook final : public Workbook
{
public:
    mm::Result<void> open(const QString &path)
    {
        if (mm::Result<void> opened = m_zip.open(path); !opened)
            return opened;
        const mm::Result<QHash<QString, QString>> root = relationships(u"_rels/.rels"_s, QString());
        if (!root)
            return mm::ResultError{root.error()};
        // The package's root relationships name the workbook part. The usual place is tried when
        // they are absent, which works because relationships() returns an empty map, not an error,
        // for a part that does not exist.
        m_workbookPart = root->value(u"officeDocument"_s, u"xl/workbook.xml"_s);
        if (!m_zip.has(m_workbookPart))
            return notAWorkbook(path);
        // The folder of the workbook part, against which its relationship targets are resolved:
        // "xl/workbook.xml" gives "xl".
        m_base = m_workbookPart.section(u'/', 0, -2);
        return readWorkbook();
    }

    mm::Result<QStringList> sheetNames() override
    {
        QStringList names;
        for (const Sheet &sheet : m_sheets)
            names.append(sheet.name);
        return names;
    }

    mm::Result<void> readRows(const QString &name, const RowSink &row) override
    {
        const auto sheet = std::find_if(m_sheets.cbegin(), m_sheets.cend(),
                                        [&](const Sheet &s) { return s.name == name; });
        if (sheet == m_sheets.cend())
            return noSuchSheet(m_zip.path(), name);
        // Both tables have to be filled before the sheet is read, since readCell looks up shared
        // texts and styles by index.
        if (mm::Result<void> read = readSharedStrings(); !read)
            return read;
        if (mm::Result<void> read = readStyles(); !read)
            return read;
        return readSheet(sheet->part, row);
    }

private:
    struct Sheet {
        QString name;
        QString part;
    };

    // The targets of a .rels part by relationship type (its last path segment) and by id.
    mm::Result<QHash<QString, QString>> relationships(const QString &part, const QString &base) const
    {
        QHash<QString, QString> targets;
        if (!m_zip.has(part))
            return targets;
        mm::Result<void> read = m_zip.readXml(part, [&](ZipPackage::Part &xml) {
            while (xml.next()) {
                if (!xml.xml.isStartElement() || xml.xml.name() != u"Relationship"
                    || xml.xml.namespaceUri() != relationshipsNs)
                    continue;
                const QXmlStreamAttributes a = xml.xml.attributes();
                // An external target lies outside the zip and so names no part.
                if (a.value(u"TargetMode"_s) == u"External")
                    continue;
                const QString target = resolvePartName(base, a.value(u"Target"_s).toString());
                // Using the last segment lets the transitional and the strict type addresses give
                // the same key, such as "styles". If a type occurs more than once, the last target
                // wins.
                targets.insert(a.value(u"Type"_s).toString().section(u'/', -1), target);
                // The "#" keeps ids apart from types in the one map, so an id spelled "styles"
                // cannot replace the styles part.
                targets.insert(u"#"_s + a.value(u"Id"_s).toString(), target);
            }
        });
        if (!read)
            return mm::ResultError{read.error()};
        return targets;
    }

    mm::Result<void> readWorkbook()
    {
        // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels".
        const QString relsPart = m_base + u"/_rels/"_s + m_workbookPart.section(u'/', -1) + u".rels"_s;
        const mm::Result<QHash<QString, QString>> rels = relationships(relsPart, m_base);
        if (!rels)
            return mm::ResultError{rels.error()};
        m_sharedStringsPart = rels->value(u"sharedStrings"_s);
        m_stylesPart = rels->value(u"styles"_s);
        return m_zip.readXml(m_workbookPart, [&](ZipPackage::Part &xml) {
            while (xml.next()) {
                if (!xml.xml.isStartElement())
                    continue;
                const QXmlStreamAttributes a = xml.xml.attributes();
                if (isMain(xml.xml, u"workbookPr")) {
                    const auto flag = a.value(u"date1904"_s);
                    m_date1904 = flag == u"1" || flag == u"true";
                } else if (isMain(xml.xml, u"sheet")) {
                    const QString part = rels->value(u"#"_s + relationshipId(a));
                    // A sheet that leads to no part fails the open, so each entry of m_sheets has
                    // a part name.
                    if (part.isEmpty())
                        return xml.fail(LangText(Text::DetailSheetNoPart));
                    m_sheets.append({a.value(u"name"_s).toString(), part});
                }
            }
        });
    }

    mm::Result<void> readSharedStrings()
    {
        // A filled list means that an earlier readRows call has read the part.
        if (m_sharedStringsPart.isEmpty() || !m_shared.isEmpty())
            return {};
        qsizetype total = 0;
        mm::Result<void> read = m_zip.readXml(m_sharedStringsPart, [&](ZipPackage::Part &xml) {
            QString text;
            while (xml.next()) {
                if (startsMain(xml.xml, u"si")) {
                    // One item may hold several formatted runs, each with its own text element;
                    // they are joined until the item ends.
                    text.clear();
                } else if (startsMain(xml.xml, u"rPh")) {
                    xml.xml.skipCurrentElement();   // phonetic guide, not shown in the cell
                } else if (startsMain(xml.xml, u"t")) {
                    QString run;
                    // The limit applies to the joined text as well as to each run, so many short
                    // runs cannot get past it.
                    if (!xml.elementText(run, maxValueLength) || text.size() + run.size() > maxValueLength)
                        return xml.fail(LangText(Text::DetailTextTooLong, QString::number(maxValueLength)));
                    text += run;
                } else if (endsMain(xml.xml, u"si")) {
                    total += text.size();
                    if (total > maxSharedCharacters)
                        return xml.fail(LangText(Text::DetailSharedTextsTooLong, QString::number(maxSharedCharacters)));
                    // Empty items are added too: cells refer to texts by position, and leaving one
                    // out would shift those after it.
                    m_shared.append(text);
                }
            }
        });
        // A partial list would pass for a complete one at the next call.
        if (!read)
            m_shared.clear();
        return read;
    }

    mm::Result<void> readStyles()
    {
        if (m_stylesPart.isEmpty() || !m_formats.isEmpty())
            return {};
        QHash<int, QString> customFormats;
        QList<int> formatIds;
        mm::Result<void> read = m_zip.readXml(m_stylesPart, [&](ZipPackage::Part &xml) {
            bool inCellFormats = false;
            while (xml.next()) {
                if (startsMain(xml.xml, u"numFmt")) {
                    const QXmlStreamAttributes a = xml.xml.attributes();
                    customFormats.insert(a.value(u"numFmtId"_s).toInt(), a.value(u"formatCode"_s).toString());
                } else if (isMain(xml.xml, u"cellXfs")) {
                    // Only the xf elements inside cellXfs count, as a cell's style number is an
                    // index into that list. Other lists in the part, such as cellStyleXfs, hold xf
                    // elements as well.
                    inCellFormats = xml.xml.isStartElement();
                } else if (inCellFormats && startsMain(xml.xml, u"xf")) {
                    formatIds.append(xml.xml.attributes().value(u"numFmtId"_s).toInt());
                }
            }
        });
        if (!read)
            return read;
        // Resolved after the whole part is read, so every custom format code is known by then.
        // m_formats keeps the order of cellXfs.
        for (const int id : formatIds)
            m_formats.append(cellFormat(id, customFormats));
        return {};
    }

    mm::Result<void> readSheet(const QString &part, const RowSink &sink)
    {
        return m_zip.readXml(part, [&](ZipPackage::Part &xml) {
            qint64 nextRow = 0;   // the row the next <row> is when it names none
            QStringList cells;
            while (xml.next()) {
                if (!startsMain(xml.xml, u"row"))
                    continue;
                bool ok = false;
                const qint64 number = xml.xml.attributes().value(u"r"_s).toLongLong(&ok) - 1;
                // Row numbers handed to the sink always rise. A row that names no number, or one
                // already passed, takes the next free place: after r="5" (row 4), a row with r="3"
                // becomes row 5.
                const qint64 row = ok && number >= nextRow ? number : nextRow;
                // Moves the reader to the end of the row, so the row's own attributes have to be
                // read before it.
                if (!readRow(xml, cells))
                    return;
                nextRow = row + 1;
                // A row without text is not passed on, yet it still counts in nextRow.
                if (!cells.isEmpty() && !sink(row, cells))
                    return;
            }
        });
    }

    // Fills `cells` up to the last cell with text. Returns false when a cell fails or the input
    // ends before the row does; `cells` is then incomplete and must not be used.
    bool readRow(ZipPackage::Part &xml, QStringList &cells)
    {
        cells.clear();
        int nextColumn = 0;
        while (xml.next()) {
            if (endsMain(xml.xml, u"row"))
                return true;
            if (!startsMain(xml.xml, u"c"))
                continue;
            const QXmlStreamAttributes a = xml.xml.attributes();
            const int named = columnOf(a.value(u"r"_s));
            // As with rows, a missing or backward reference gives the next free column, so columns
            // rise within a row.
            const int column = named >= nextColumn ? named : nextColumn;
            // 16383 is XFD, the last column of the format. The check also bounds the padding
            // below, which a huge reference could otherwise drive up.
            if (column > 16383)
                return xml.fail(LangText(Text::DetailCellBeyondLastColumn)), false;
            nextColumn = column + 1;
            QString text;
            if (!readCell(xml, a, text))
                return false;
            // nextColumn has already moved on, so an empty cell keeps its place without being
            // stored.
            if (text.isEmpty())
                continue;
            // Pads the gap before this cell: with text in A and D only, the list has one entry
            // when D (column 3) comes, gets two empty ones, and D's text lands at index 3.
            while (cells.size() < column)
                cells.append(QString());
            cells.append(text);
        }
        return false;
    }

    // The text a cell shows, from its type (t), its style (s) and its value (v) or inline text.
    bool readCell(ZipPackage::Part &xml, const QXmlStreamAttributes &a, QString &text)
    {
        const QStringView type = a.value(u"t"_s);
        QString value;
        QString inlineText;
        while (xml.next()) {
            if (endsMain(xml.xml, u"c"))
                break;
            if (!xml.xml.isStartElement())
                continue;
            if (isMain(xml.xml, u"v")) {
                if (!xml.elementText(value, maxValueLength))
                    return xml.fail(LangText(Text::DetailCellTooLong, QString::number(maxValueLength))), false;
            } else if (isMain(xml.xml, u"t")) {
                QString run;
                if (!xml.elementText(run, maxValueLength) || inlineText.size() + run.size() > maxValueLength)
                    return xml.fail(LangText(Text::DetailCellTooLong, QString::number(maxValueLength))), false;
                inlineText += run;
            } else if (isMain(xml.xml, u"rPh")) {
                // Its text elements would otherwise be added to the cell's text as if they were
                // runs.
                xml.xml.skipCurrentElement();
            }
        }
        // A failure ends the loop above just as the end of the cell does, so it is checked before
        // the value is used.
        if (!xml.failure().isEmpty())
            return false;
        if (type == u"inlineStr") {
            text = inlineText;
        } else if (type == u"s") {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            // The value must be a valid index into the shared strings. An empty value is no number
            // and fails too, which ends the reading of the sheet.
            if (!ok || index < 0 || index >= m_shared.size())
                return xml.fail(LangText(Text::DetailSharedTextMissing)), false;
            text = m_shared.at(index);
        } else if (type == u"str" || type == u"e") {
            text = type == u"str" ? value : QString();   // an error value shows as an empty cell
        } else if (type == u"b") {
            text = booleanText(value.trimmed() == u"1" || value.trimmed() == u"true");
        } else if (!value.isEmpty()) {   // a number
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok) {
                // Text that is no number is shown as it stands, such as the ISO date "2024-03-01"
                // in a cell of type "d".
                text = value;
                return true;
            }
            // A cell without a style gets 0, the first entry of cellXfs. An index outside the list
            // gives a default CellFormat.
            const qsizetype style = a.value(u"s"_s).toLongLong();
            text = numberCellText(number, m_formats.value(style), m_date1904);
        }
        return true;
    }

    ZipPackage m_zip;
    QString m_workbookPart;
    QString m_base;
    QString m_sharedStringsPart;
    QString m_stylesPart;
    bool m_date1904 = false;
    QList<Sheet> m_sheets;
    // Indexed by the value of cells of type "s"; being non-empty also marks the part as read.
    QStringList m_shared;
    // One format per cell style, indexed by a cell's `s` attribute.
    QList<CellFormat> m_formats;
};

}   // namespace

mm::Result<std::unique_ptr<Workbook>> openXlsxWorkbook(const QString &path)
{
    auto book = std::make_unique<XlsxWorkbook>();
    if (mm::Result<void> opened = book->open(path); !opened)
        return mm::ResultError{opened.error()};
    return std::unique_ptr<Workbook>(std::move(book));
}

}   // namespace sources

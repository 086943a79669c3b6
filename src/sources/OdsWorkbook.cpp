// OpenDocument spreadsheets (.ods): content.xml read with QXmlStreamReader.

#include "CsvSource.h"
#include "NumberFormat.h"
#include "Workbook.h"
#include "ZipPackage.h"
#include "language/Language.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {
namespace {

// Cells and styles are matched by these namespace URIs rather than by prefix, since a document may
// bind its prefixes freely.
const QString officeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0"_s;
const QString tableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0"_s;
const QString textNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"_s;
const QString styleNs = u"urn:oasis:names:tc:opendocument:xmlns:style:1.0"_s;
const QString numberNs = u"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"_s;
const QString spreadsheetType = u"application/vnd.oasis.opendocument.spreadsheet"_s;

// "2024-03-01" or "2024-03-01T13:45:00[.fraction]" as the .xls reader shows dates.
QString odsDateText(const QString &value)
{
    const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
    if (!date.isValid())
        return value;
    QString text = dateText(date.year(), date.month(), date.day());
    if (value.size() > 10 && value.at(10) == u'T') {
        // Eight characters from position 11 are hh:mm:ss, so a fraction after them is left out.
        const QTime time = QTime::fromString(value.mid(11, 8), Qt::ISODate);
        // A midnight time is not shown: 2024-03-01T00:00:00 reads as 2024-03-01.
        if (time.isValid() && time != QTime(0, 0))
            text += u' ' + timeText(time.msecsSinceStartOfDay() / 1000);
    }
    return text;
}

// "PT13H45M00S" (hours may pass 24) as "13:45:00".
QString odsTimeText(const QString &value)
{
    static const QRegularExpression duration(u"^-?PT(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)(?:[.,]\\d+)?S)?$"_s);
    const QRegularExpressionMatch m = duration.match(value);
    if (!m.hasMatch())
        return value;
    // A part that is absent captures nothing and counts as 0: PT1H30M is 3600 + 1800 + 0 = 5400
    // seconds.
    return timeText(m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt());
}

// Reads sheets by streaming content.xml, afresh for each call. open() has to succeed with isOds
// set before the other two are called. readRows() collects number styles into the maps while it
// moves towards the wanted table; then readTable(), readRow() and readCell() walk down through
// rows and cells, and formatCode() looks up in the maps how a number is shown. They share one
// reader, so on success a row or cell function must leave it at the end tag of its element.
class OdsWorkbook final : public Workbook
{
public:
    // False in `isOds` (and no error) when the zip is no OpenDocument spreadsheet.
    mm::Result<void> open(const QString &path, bool &isOds)
    {
        isOds = false;
        if (mm::Result<void> opened = m_zip.open(path); !opened)
            return opened;
        if (!m_zip.has(u"mimetype"_s) || !m_zip.has(u"content.xml"_s))
            return {};
        QString type;
        // The type comes from the manifest entry whose path is "/", which stands for the whole
        // package.
        mm::Result<void> read = m_zip.readXml(u"META-INF/manifest.xml"_s, [&](ZipPackage::Part &xml) {
            while (xml.next()) {
                if (xml.xml.isStartElement() && xml.xml.name() == u"file-entry") {
                    for (const QXmlStreamAttribute &a : xml.xml.attributes()) {
                        if (a.name() == u"full-path" && a.value() == u"/")
                            type = xml.xml.attributes()
                                       .value(xml.xml.namespaceUri().toString(), u"media-type"_s)
                                       .toString();
                    }
                }
            }
        });
        // A manifest that cannot be read gives isOds false, not an error, so openOdsWorkbook()
        // goes on to the next format.
        isOds = read && type == spreadsheetType;
        return {};
    }

    mm::Result<QStringList> sheetNames() override
    {
        QStringList names;
        mm::Result<void> read = m_zip.readXml(u"content.xml"_s, [&](ZipPackage::Part &xml) {
            while (xml.next()) {
                if (isTable(xml.xml)) {
                    names.append(xml.xml.attributes().value(tableNs, u"name"_s).toString());
                    // Jumping over the table's content saves walking its rows and keeps tables
                    // nested in it out of the list.
                    xml.xml.skipCurrentElement();
                }
            }
        });
        if (!read)
            return mm::ResultError{read.error()};
        return names;
    }

    mm::Result<void> readRows(const QString &sheet, const RowSink &sink) override
    {
        // Cell styles may be defined in styles.xml as well as in content.xml, so this part goes
        // first: the maps must hold them before the first cell is formatted.
        if (m_zip.has(u"styles.xml"_s)) {
            mm::Result<void> styles = m_zip.readXml(u"styles.xml"_s, [&](ZipPackage::Part &xml) {
                while (xml.next())
                    readStyle(xml);
            });
            if (!styles)
                return styles;
        }
        bool found = false;
        mm::Result<void> read = m_zip.readXml(u"content.xml"_s, [&](ZipPackage::Part &xml) {
            while (!found && xml.next()) {
                if (readStyle(xml))
                    continue;   // the automatic styles come before the tables
                if (!isTable(xml.xml))
                    continue;
                if (xml.xml.attributes().value(tableNs, u"name"_s) != sheet) {
                    xml.xml.skipCurrentElement();
                    continue;
                }
                // Ends the loop after the wanted table, so what follows it in content.xml is not
                // parsed.
                found = true;
                readTable(xml, sink);
            }
        });
        // The read error is looked at first: a broken content.xml may end before the wanted table
        // is reached, which does not prove that the sheet is absent.
        if (!read)
            return read;
        if (!found)
            return noSuchSheet(m_zip.path(), sheet);
        return {};
    }

private:
    // A number style turned into a format code: its number, texts and currency symbol in order;
    // a style:map to another style for values >= 0 (or > 0) makes that style the first section.
    struct DataStyle {
        QString code;
        QString positiveStyle;
    };

    // Takes in a cell style or a number style when one starts here; true when it did.
    bool readStyle(ZipPackage::Part &xml)
    {
        if (!xml.xml.isStartElement())
            return false;
        const QXmlStreamAttributes a = xml.xml.attributes();
        if (xml.xml.namespaceUri() == styleNs && xml.xml.name() == u"style") {
            if (a.value(styleNs, u"family"_s) == u"table-cell" && a.hasAttribute(styleNs, u"data-style-name"_s))
                m_cellDataStyles.insert(a.value(styleNs, u"name"_s).toString(),
                                        a.value(styleNs, u"data-style-name"_s).toString());
            xml.xml.skipCurrentElement();
            return true;
        }
        const QStringView name = xml.xml.name();
        if (xml.xml.namespaceUri() != numberNs
            || (name != u"number-style" && name != u"percentage-style" && name != u"currency-style"))
            return false;
        const bool percentage = name == u"percentage-style";
        const QString styleName = a.value(styleNs, u"name"_s).toString();
        DataStyle style;
        // Literal text is put in quotes so that a ";" or "0" in it is not read as code; quotes
        // inside it are dropped, as they would end the text early.
        const auto quoted = [](const QString &text) { return u'"' + QString(text).remove(u'"') + u'"'; };
        // depth is 1 for the style element itself and follows the start and end tags inside it, so
        // the loop stops at the style's own end.
        for (int depth = 1; depth > 0 && xml.next();) {
            if (xml.xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.xml.isStartElement())
                continue;
            ++depth;
            const QXmlStreamAttributes e = xml.xml.attributes();
            const QStringView element = xml.xml.name();
            // The style that holds the map serves the remaining, negative numbers. formatCode()
            // joins the two later, so their order in the file does not matter.
            if (xml.xml.namespaceUri() == styleNs && element == u"map") {
                const QStringView condition = e.value(styleNs, u"condition"_s);
                if (condition == u"value()>=0" || condition == u"value()>0")
                    style.positiveStyle = e.value(styleNs, u"apply-style-name"_s).toString();
                continue;
            }
            if (xml.xml.namespaceUri() != numberNs)
                continue;
            if (element == u"number" || element == u"scientific-number") {
                // The counts come from the file, so they are bounded before they set the length of
                // a text; an absent or unreadable one reads as 0.
                const int decimals = qBound(0, e.value(numberNs, u"decimal-places"_s).toInt(), 30);
                // Without a minimum the decimals are fixed: 2 places give ".00", while 3 places
                // with a minimum of 1 give ".0##".
                const int minDecimals = e.hasAttribute(numberNs, u"min-decimal-places"_s)
                    ? qBound(0, e.value(numberNs, u"min-decimal-places"_s).toInt(), decimals)
                    : decimals;
                const int integers = qBound(0, e.value(numberNs, u"min-integer-digits"_s).toInt(), 30);
                // With grouping, 0 or 1 integer digits give "#,##0"; without it 3 give "000" and 0
                // gives "#".
                QString digits = e.value(numberNs, u"grouping"_s) == u"true"
                    ? u"#,##"_s + QString(qMax(integers, 1), u'0')
                    : (integers == 0 ? u"#"_s : QString(integers, u'0'));
                if (decimals > 0)
                    digits += u'.' + QString(minDecimals, u'0') + QString(decimals - minDecimals, u'#');
                if (element == u"scientific-number")
                    digits += u"E+"_s
                        + QString(qBound(1, e.value(numberNs, u"min-exponent-digits"_s).toInt(), 5), u'0');
                style.code += digits;
            } else if (element == u"text" || element == u"currency-symbol") {
                const QString text = xml.xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText() has already consumed the end tag that the loop would count.
                --depth;
                // The "%" of a percentage style stays outside quotes, because formatNumber()
                // multiplies by 100 for a bare "%": 0.25 with "0%" gives 25%, while a quoted sign
                // would give 0%.
                style.code += percentage && text.trimmed() == u"%"_s ? text : quoted(text);
            } else if (element == u"fraction") {
                // parse() marks this code as unsupported, so formatNumber() writes the plain
                // number.
                style.code += u"# ?/?"_s;
            }
        }
        m_dataStyles.insert(styleName, style);
        return true;
    }

    // The format code of a cell style; empty when it has no number style.
    QString formatCode(const QString &cellStyle) const
    {
        const auto style = m_dataStyles.constFind(m_cellDataStyles.value(cellStyle));
        if (style == m_dataStyles.cend())
            return {};
        const auto positive = m_dataStyles.constFind(style->positiveStyle);
        if (positive == m_dataStyles.cend())
            return style->code;
        // formatNumber() drops the sign for a second section, so the negative style's own text has
        // to bring the minus: #,##0.00;"-"#,##0.00 shows -5 as -5.00.
        return positive->code + u';' + style->code;
    }

    static bool isTable(const QXmlStreamReader &xml)
    {
        return xml.isStartElement() && xml.name() == u"table" && xml.namespaceUri() == tableNs;
    }

    // Rows may sit in header-row and row-group elements; a repeated row is handed on as often as
    // it repeats, until the sink says stop. Empty rows are counted, not handed on (trailing
    // empty rows often repeat a million times).
    void readTable(ZipPackage::Part &xml, const RowSink &sink)
    {
        // Counts sheet rows from 0, empty ones included, so the sink gets the true position of a
        // row.
        qint64 row = 0;
        QStringList cells;
        m_columnStyles.clear();
        for (int depth = 1; depth > 0 && xml.next();) {
            if (xml.xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.xml.isStartElement())
                continue;
            if (xml.xml.namespaceUri() == tableNs && xml.xml.name() == u"table-column") {
                const QXmlStreamAttributes a = xml.xml.attributes();
                // An absent count reads as 0 and becomes 1; the upper bound and the size test keep
                // the list to 16384 columns.
                const qint64 repeat = qBound(1LL, a.value(tableNs, u"number-columns-repeated"_s).toLongLong(), 16384LL);
                const QString style = a.value(tableNs, u"default-cell-style-name"_s).toString();
                for (qint64 i = 0; i < repeat && m_columnStyles.size() < 16384; ++i)
                    m_columnStyles.append(style);
            }
            // Other elements are entered, with depth raised for their end tag. A row does not
            // raise it, since readRow() consumes the row's end tag.
            if (xml.xml.namespaceUri() != tableNs || xml.xml.name() != u"table-row") {
                ++depth;
                continue;
            }
            const qint64 repeat = qMax(1LL,
                                       xml.xml.attributes().value(tableNs, u"number-rows-repeated"_s).toLongLong());
            if (!readRow(xml, cells))
                return;
            // A row without text moves the count by its repeat: after 2 rows, an empty row
            // repeated 10 times puts the next one at index 12.
            if (cells.isEmpty()) {
                row += repeat;
                continue;
            }
            for (qint64 i = 0; i < repeat; ++i) {
                if (!sink(row++, cells))
                    return;
            }
        }
    }

    bool readRow(ZipPackage::Part &xml, QStringList &cells)
    {
        cells.clear();
        qint64 column = 0;
        while (xml.next()) {
            if (xml.xml.isEndElement() && xml.xml.name() == u"table-row")
                return true;
            // Cells covered by a merged one still take up a column, so they are read like the
            // others to keep later columns in place.
            if (!xml.xml.isStartElement() || xml.xml.namespaceUri() != tableNs
                || (xml.xml.name() != u"table-cell" && xml.xml.name() != u"covered-table-cell"))
                continue;
            const QXmlStreamAttributes a = xml.xml.attributes();
            const qint64 repeat = qMax(1LL, a.value(tableNs, u"number-columns-repeated"_s).toLongLong());
            QString text;
            if (!readCell(xml, a, m_columnStyles.value(column), text))
                return false;
            // Empty cells move the column on without adding to the row; the gap is filled when a
            // later cell has text. "a", an empty cell repeated twice and "b" give "a", "", "",
            // "b". Empty cells at the row's end add nothing, and a row of nothing else stays
            // empty, which readTable() relies on.
            if (!text.isEmpty()) {
                if (column + repeat > 16384)
                    return xml.fail(LangText(Text::DetailTooManyColumns)), false;
                while (cells.size() < column)
                    cells.append(QString());
                for (qint64 i = 0; i < repeat; ++i)
                    cells.append(text);
            }
            column += repeat;
        }
        return false;
    }

    // The cell's value by its type; a text cell shows its paragraphs, one per line.
    bool readCell(ZipPackage::Part &xml, const QXmlStreamAttributes &a, const QString &columnStyle, QString &text)
    {
        const QStringView type = a.value(officeNs, u"value-type"_s);
        QString shown;
        int paragraphs = 0;
        for (int depth = 1; depth > 0 && xml.next();) {
            if (xml.xml.isEndElement()) {
                --depth;
                continue;
            }
            // Text counts from inside a child element on; white space between paragraphs sits at
            // depth 1 and is left out.
            if (xml.xml.isCharacters() && depth > 1) {
                shown += xml.xml.text();
            } else if (xml.xml.isStartElement()) {
                ++depth;
                const QStringView name = xml.xml.name();
                if (xml.xml.namespaceUri() != textNs) {
                    xml.xml.skipCurrentElement();   // annotations, drawings
                    --depth;
                } else if (name == u"p" || name == u"h") {
                    if (paragraphs++ > 0)
                        shown += u'\n';
                } else if (name == u"s") {
                    shown += QString(qBound(1, xml.xml.attributes().value(textNs, u"c"_s).toInt(), 1024), u' ');
                } else if (name == u"tab") {
                    shown += u'\t';
                } else if (name == u"line-break") {
                    shown += u'\n';
                }
            }
            // Tested inside the loop, so a long text is stopped soon after it passes the limit
            // rather than collected in full.
            if (shown.size() > maxValueLength)
                return xml.fail(LangText(Text::DetailCellTooLong, QString::number(maxValueLength))), false;
        }
        // An error ends the loop as well, and a half-read cell must not pass as a value.
        if (!xml.failure().isEmpty())
            return false;
        if (type == u"float" || type == u"percentage" || type == u"currency") {
            bool ok = false;
            const double number = a.value(officeNs, u"value"_s).toDouble(&ok);
            const QString code = formatCode(
                a.hasAttribute(tableNs, u"style-name"_s) ? a.value(tableNs, u"style-name"_s).toString() : columnStyle);
            // A number that cannot be read leaves the text as the document shows it.
            if (!ok)
                text = shown;
            else if (!code.isEmpty())
                text = formatNumber(number, code);
            else
                text = type == u"percentage" ? numberText(number * 100) + u'%' : numberText(number);
        } else if (type == u"date") {
            text = odsDateText(a.value(officeNs, u"date-value"_s).toString());
        } else if (type == u"time") {
            text = odsTimeText(a.value(officeNs, u"time-value"_s).toString());
        } else if (type == u"boolean") {
            text = booleanText(a.value(officeNs, u"boolean-value"_s) == u"true");
        } else {
            // Cells of another type or of none; without paragraphs the text is empty, and
            // readRow() takes the cell as blank.
            text = shown;
        }
        return true;
    }

    ZipPackage m_zip;
    QHash<QString, QString> m_cellDataStyles;   // cell style -> number style
    QHash<QString, DataStyle> m_dataStyles;
    QStringList m_columnStyles;   // the default cell style of each column of the table being read
};

}   // namespace

mm::Result<std::unique_ptr<Workbook>> openOdsWorkbook(const QString &path)
{
    auto book = std::make_unique<OdsWorkbook>();
    bool isOds = false;
    if (mm::Result<void> opened = book->open(path, isOds); !opened)
        return mm::ResultError{opened.error()};
    // Another kind of zip: the Office Open XML reader gets the same path and decides.
    if (!isOds)
        return openXlsxWorkbook(path);
    return std::unique_ptr<Workbook>(std::move(book));
}

}   // namespace sources

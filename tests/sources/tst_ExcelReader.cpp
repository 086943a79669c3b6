/*
 * Runs the table panel over the real workbook reader and checks what comes out, then tests the
 * layers beneath it directly. A panel case goes through a fixed sequence: browse opens a workbook,
 * chooseTable picks a sheet and so fills fields(), and import writes the chosen columns to m_list
 * while the outcome reports the rows passed over. The later groups compare the .xlsx and .ods
 * workbooks cell by cell with their .xls twin, feed single numbers and format codes to
 * formatNumber, and read XlsSheetRecords from intact and from damaged bytes. Most groups are
 * parameterised, so one test body serves several formats or a table of cases.
 */
#include "SourcesFixture.h"
#include "sources/ExcelReader.h"
#include "sources/NumberFormat.h"
#include "sources/TablePanel.h"
#include "sources/Workbook.h"
#include "sources/XlsRecords.h"

#include <QRandomGenerator>

using namespace sources;

// The workbook panel over the reader itself, in this process, on the workbooks the build wrote:
// every case runs on the .xls, the .xlsx and the .ods of the same content.
class ExcelSource : public SourcesTest, public testing::WithParamInterface<const char *>
{
protected:
    // The parameter is the bare extension, so "contacts" becomes "contacts.xls", "contacts.xlsx"
    // or "contacts.ods". A workbook used by these cases therefore has to exist in all three
    // formats.
    static QByteArray file(const char *workbook) { return QByteArray(workbook) + '.' + GetParam(); }

    // Opens a workbook and chooses a sheet, the state import() needs. The ASSERT_ macros return
    // from the enclosing function and so need it to be void; a failure here ends this helper, not
    // the calling test body.
    void open(const char *workbook, const QString &sheet)
    {
        ASSERT_TRUE(m_panel.browse(fixture(file(workbook))).ok());
        const mm::Result<void> chosen = m_panel.chooseTable(sheet);
        ASSERT_TRUE(chosen.ok()) << chosen.error().toStdString();
    }

    // Both arguments are positions in m_panel.fields(), not sheet columns; the two differ as soon
    // as a header cell is blank. The outcome is kept in m_outcome so that a test can look at the
    // skipped rows afterwards.
    void import(int emailField, QList<int> selected)
    {
        m_outcome = m_panel.import({emailField, std::move(selected)}, m_list);
        ASSERT_EQ(m_outcome.status, ImportStatus::Imported) << m_outcome.error.toStdString();
    }

    ImportOutcome m_outcome;

    // The panel owns the reader. GoogleTest builds a new fixture object for each test, so no open
    // workbook or chosen sheet carries over from one case to the next.
    TablePanel m_panel{std::make_unique<ExcelReader>()};
};

TEST_P(ExcelSource, ListsTheWorksheetsInWorkbookOrder)
{
    ASSERT_TRUE(m_panel.browse(fixture(file("contacts"))).ok());
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(m_panel.tables(), (QStringList{u"Contacts"_s, u"Sheet 2 (empty)"_s, u"Üçüncü"_s}));
    EXPECT_TRUE(m_panel.fields().isEmpty());   // no sheet is chosen yet
}

TEST_P(ExcelSource, ListsRowOneAndImportsTheChosenColumns)
{
    open("contacts", u"Contacts"_s);
    EXPECT_EQ(fieldNames(m_panel.fields()), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
    import(0, {2});
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"City"_s}));
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"ann@example.org"_s, u"Oslo"_s},
                                  {u"bob@example.org"_s, u""_s},   // trimmed; empty cell
                                  {u"cem@example.org"_s, u"İzmir"_s}}));
    EXPECT_EQ(m_outcome.imported, 3);
    // Row numbers in the report are those of the sheet, with the header as row 1. Row 4 is thus
    // the third data row, and the row after it is still imported, which makes three imported rows
    // in spite of the gap.
    EXPECT_EQ(m_outcome.skipped.listed, (QList<SkippedRow>{{4, u"not an address"_s, SkipReason::InvalidAddress}}));
}

TEST_P(ExcelSource, AnEmptyWorksheetHasNoFields)
{
    // open() asserts that choosing the sheet succeeds, so an empty worksheet counts as a valid
    // choice with nothing to offer, not as an error.
    open("contacts", u"Sheet 2 (empty)"_s);
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_P(ExcelSource, ASheetIsFoundByItsExactName)
{
    ASSERT_TRUE(m_panel.browse(fixture(file("contacts"))).ok());
    // The name differs from the existing sheet "Contacts" only in the case of its first letter,
    // and that is enough to be refused. The error has to quote the name asked for, and the failed
    // choice must leave no fields behind.
    const mm::Result<void> chosen = m_panel.chooseTable(u"contacts"_s);
    ASSERT_FALSE(chosen.ok());
    EXPECT_TRUE(chosen.error().contains(u"\"contacts\""_s)) << chosen.error().toStdString();
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_P(ExcelSource, BlankHeaderCellsAreLeftOutWithoutShiftingTheColumns)
{
    open("header-gap", u"Gaps"_s);
    // The number in a Field is the zero-based sheet column. Columns 1 and 3 have blank headers and
    // are dropped, yet Name keeps column 2 and City column 5; renumbering the fields without gaps
    // would make the import read the wrong cells.
    EXPECT_EQ(m_panel.fields(),
              (QList<Field>{{u"Email"_s, 0}, {u"Name"_s, 2}, {u"2024"_s, 4}, {u"City"_s, 5}}));   // names trimmed
    import(0, {1, 3});
    // Positions 1 and 3 of the field list were selected: position 1 is Name in column 2 and
    // position 3 is City in column 5. Taken as sheet columns, they would have hit the two blank
    // headers.
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}}));
}

TEST_P(ExcelSource, DataInRowsTwoToFiftyIsReadInFull)
{
    open("stop-rule", u"Rows 2 to 50"_s);
    import(0, {1});
    // Rows 2 to 50 inclusive make 49; the first and last rows are then compared to show that
    // neither end was cut off.
    ASSERT_EQ(m_list.rowCount(), 49);
    EXPECT_EQ(m_list.rows().first(), (QStringList{u"user2@example.org"_s, u"2"_s}));
    EXPECT_EQ(m_list.rows().last(), (QStringList{u"user50@example.org"_s, u"50"_s}));
}

TEST_P(ExcelSource, RowsWithoutAnAddressAreReportedAndTheRowsBelowThemRead)
{
    // Rows 3 and 5 are blank, row 7 invalid, row 8 blank again; row 9 below them is read.
    open("stop-rule", u"Blank rows"_s);
    import(0, {1});
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"r2@example.org"_s, u"2"_s},
                                  {u"r4@example.org"_s, u"4"_s},
                                  {u"r6@example.org"_s, u"6"_s},
                                  {u"r9@example.org"_s, u"9"_s}}));
    // The cell text is reported as it stands in the sheet: row 5 holds three spaces, which count
    // as an empty address but are not trimmed in the report.
    EXPECT_EQ(m_outcome.skipped.listed,
              (QList<SkippedRow>{{3, u""_s, SkipReason::EmptyAddress},
                                 {5, u"   "_s, SkipReason::EmptyAddress},
                                 {7, u"invalid@"_s, SkipReason::InvalidAddress},
                                 {8, u""_s, SkipReason::EmptyAddress}}));
    // The totals are kept per reason: rows 3, 5 and 8 are the three empty ones, row 7 the invalid
    // one.
    EXPECT_EQ(m_outcome.skipped.emptyAddress, 3);
    EXPECT_EQ(m_outcome.skipped.invalidAddress, 1);
}

TEST_P(ExcelSource, AnEmptyRowOneGivesNoFields)
{
    open("gaps", u"Empty row 1"_s);
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_P(ExcelSource, NumbersDatesAndEmptyCellsReadAsText)
{
    open("numbers", u"Numbers"_s);
    import(0, {1, 2, 3, 4, 5, 6, 7, 8});
    // Large numbers change notation between 10000000000, written out, and 1e+16. The empty cell
    // must still yield an empty string, or the date after it would move one column to the left.
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"ann@example.org"_s, u"42"_s, u"12.5"_s, u"0.1"_s, u"10000000000"_s, u"1e+16"_s,
                                   u"-3"_s, u""_s, u"2024-03-01"_s}}));
}

TEST_P(ExcelSource, DatesOfTheTwoDateSystems)
{
    // The .xlsx in the 1904 system also holds an extension's workbookPr without the flag.
    open("dates-1904", u"Dates"_s);
    import(0, {1});
    // Serial day numbers of the 1900 and 1904 systems lie 1462 days apart. A reader that missed
    // the flag would turn this date into 2012-05-22.
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"2016-05-23"_s}}));
}

// The generator turns the parameter into the test's suffix, so a failure names the format.
// GoogleTest accepts only letters, digits and underscores there, and the suffixes must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Formats, ExcelSource, testing::Values("xls", "xlsx", "ods"),
                         [](const auto &info) { return std::string(info.param); });

// --- Gaps in the records: every row with data is listed or named in the report --------------

struct GapCase {
    // Ends up in the name of the generated test, so it is limited to letters, digits and
    // underscores.
    const char *name;
    const char *sheet;
    // The first column of the imported list, in sheet order.
    QStringList addresses;
    QList<SkippedRow> skipped;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of a
    // dump of the object's bytes.
    friend void PrintTo(const GapCase &c, std::ostream *os) { *os << c.name; }
};

class WorkbookGaps : public SourcesTest, public testing::WithParamInterface<std::tuple<const char *, GapCase>>
{};

TEST_P(WorkbookGaps, NoRowWithDataIsLeftOutWithoutAWord)
{
    const auto &[format, gap] = GetParam();
    TablePanel panel{std::make_unique<ExcelReader>()};
    ASSERT_TRUE(panel.browse(fixture(QByteArray("gaps.") + format)).ok());
    ASSERT_TRUE(panel.chooseTable(QString::fromUtf8(gap.sheet)).ok());
    const ImportOutcome outcome = panel.import({0, {1}}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    QStringList addresses;
    for (const QStringList &row : m_list.rows())
        addresses.append(row.first());
    // The two comparisons belong together: a row missing from the imported addresses has to turn
    // up in the report, unless the case expects it to be passed over silently.
    EXPECT_EQ(addresses, gap.addresses);
    EXPECT_EQ(outcome.skipped.listed, gap.skipped);
}

// Combine pairs each of the three formats with both cases, giving six tests. In the first case
// rows 4 to 6 must be reported for their empty address; in the second the gap lies in empty rows,
// and the report must stay empty.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookGaps,
    testing::Combine(
        testing::Values("xls", "xlsx", "ods"),
        testing::Values(GapCase{"three_rows_without_an_address",
                                "No address",
                                {u"ann@example.org"_s, u"bob@example.org"_s, u"cem@example.org"_s,
                                 u"dan@example.org"_s},
                                {{4, u""_s, SkipReason::EmptyAddress},
                                 {5, u""_s, SkipReason::EmptyAddress},
                                 {6, u""_s, SkipReason::EmptyAddress}}},
                        GapCase{"three_empty_rows", "Empty rows", {u"ann@example.org"_s, u"bob@example.org"_s}, {}})),
    [](const auto &info) { return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// --- Every format gives the cells the .xls reader gives -------------------------------------

// The rows of a sheet with content, each without its trailing empty cells, up to `lastRow`.
QList<std::pair<qint64, QStringList>> filledRows(Workbook &book, const QString &sheet, qint64 lastRow)
{
    QList<std::pair<qint64, QStringList>> rows;
    const mm::Result<void> read = book.readRows(sheet, [&](qint64 row, QStringList cells) {
        // Only the tail is cut, so formats that pad their rows to different widths compare equal.
        // A row of "a", "", "b", "" becomes "a", "", "b": the inner gap stays, because losing it
        // would hide a shifted column.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        // The row number is stored with the cells, so a format that closes up blank rows differs
        // from one that keeps them, even when the texts agree.
        if (!cells.isEmpty())
            rows.append({row, cells});
        // The result tells the reader whether to go on. The current row has been added by then, so
        // with a limit of 100 row 100 is still part of the result.
        return row < lastRow;
    });
    // EXPECT_ is used because ASSERT_ does not compile in a function that returns a value. After a
    // failed read the rows collected so far are still returned.
    EXPECT_TRUE(read.ok()) << read.error().toStdString();
    return rows;
}

struct TwinCase {
    const char *name;
    const char *xls;
    const char *twin;
    friend void PrintTo(const TwinCase &c, std::ostream *os) { *os << c.name; }
};

class WorkbookTwin : public testing::TestWithParam<TwinCase>
{};

TEST_P(WorkbookTwin, HasTheSheetsAndCellsOfTheXls)
{
    mm::Result<std::unique_ptr<Workbook>> xls = openWorkbook(fixture(GetParam().xls));
    mm::Result<std::unique_ptr<Workbook>> twin = openWorkbook(fixture(GetParam().twin));
    // The message takes the error from the side that failed: the twin's if the .xls opened,
    // otherwise that of the .xls.
    ASSERT_TRUE(xls.ok() && twin.ok()) << (xls.ok() ? twin.error() : xls.error()).toStdString();
    const mm::Result<QStringList> sheets = (*xls)->sheetNames();
    ASSERT_TRUE(sheets.ok());
    // Names and order must agree before any cell is compared, since the loop below uses the names
    // from the .xls to read the twin as well.
    ASSERT_EQ((*twin)->sheetNames().value(), *sheets);
    for (const QString &sheet : *sheets)
        EXPECT_EQ(filledRows(**twin, sheet, 100), filledRows(**xls, sheet, 100)) << sheet.toStdString();
}

// The .xls is the reference in each pair. contacts.xls serves two .xlsx twins, so both ways of
// storing the text must lead to the same cells.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookTwin,
    testing::Values(TwinCase{"contacts_xlsx", "contacts.xls", "contacts.xlsx"},
                    TwinCase{"contacts_xlsx_shared_strings", "contacts.xls", "contacts-shared.xlsx"},
                    TwinCase{"contacts_ods", "contacts.xls", "contacts.ods"},
                    TwinCase{"header_gap_xlsx", "header-gap.xls", "header-gap.xlsx"},
                    TwinCase{"header_gap_ods", "header-gap.xls", "header-gap.ods"},
                    TwinCase{"stop_rule_xlsx", "stop-rule.xls", "stop-rule.xlsx"},
                    TwinCase{"stop_rule_ods", "stop-rule.xls", "stop-rule.ods"},
                    TwinCase{"numbers_xlsx", "numbers.xls", "numbers.xlsx"},
                    TwinCase{"numbers_ods", "numbers.xls", "numbers.ods"},
                    TwinCase{"gaps_xlsx", "gaps.xls", "gaps.xlsx"}, TwinCase{"gaps_ods", "gaps.xls", "gaps.ods"},
                    TwinCase{"dates_1904_xlsx", "dates-1904.xls", "dates-1904.xlsx"},
                    TwinCase{"dates_1904_ods", "dates-1904.xls", "dates-1904.ods"},
                    TwinCase{"formats_xlsx", "formats.xls", "formats.xlsx"},
                    TwinCase{"formats_ods", "formats.xls", "formats.ods"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Number formats and booleans as the sheet shows them ----------------------------------

class FormattedCells : public SourcesTest, public testing::WithParamInterface<const char *>
{};

TEST_P(FormattedCells, ReadAsTheSheetShowsThem)
{
    // The cells of make_xls.py's FORMATTED, in its order.
    const QStringList shown{u"3.10"_s,       u"25%"_s,      u"12.5%"_s,      u"1,234.50"_s, u"1,234,567"_s,
                            u"1,234.50 €"_s, u"-2.50"_s,    u"(2.50)"_s,     u"3"_s,        u"1.23E+04"_s,
                            u"0.1"_s,        u"-Nr. 007"_s, u"2024-03-01"_s, u"TRUE"_s,     u"FALSE"_s};
    TablePanel panel{std::make_unique<ExcelReader>()};
    ASSERT_TRUE(panel.browse(fixture(QByteArray("formats.") + GetParam())).ok());
    ASSERT_TRUE(panel.chooseTable(u"Formats"_s).ok());
    // Field 0 is the address and the expected texts stand in fields 1 to 15, in the same order.
    // The list follows the size of `shown`, so a value added there is selected too, and mid(1)
    // below drops the address again.
    QList<int> all;
    for (int i = 1; i <= shown.size(); ++i)
        all.append(i);
    const ImportOutcome outcome = panel.import({0, all}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    ASSERT_EQ(m_list.rowCount(), 1);
    EXPECT_EQ(m_list.rows().first().mid(1), shown);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormattedCells, testing::Values("xls", "xlsx", "ods"),
                         [](const auto &info) { return std::string(info.param); });

struct FormatCase {
    const char *name;
    double value;
    const char *code;
    const char *shown;
    friend void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
};

class NumberFormats : public testing::TestWithParam<FormatCase>
{};

TEST_P(NumberFormats, ShowTheNumberAsTheCodeSays)
{
    // Code and expected text are read as UTF-8 because some of them contain the euro sign.
    EXPECT_EQ(formatNumber(GetParam().value, QString::fromUtf8(GetParam().code)), QString::fromUtf8(GetParam().shown));
}

// Some cases traced: in "#,##0,\k" the last comma divides by a thousand, so 1234567 becomes
// 1234.567, rounds to 1235 and shows as 1,235k. "##0.0E+0" keeps the exponent a multiple of three,
// hence 12.3E+3 for 12345. -0.004 in "0.00" rounds to zero and must lose its minus sign. For -5
// the second section supplies the brackets, so no minus is added, and the colour leaves no text.
// The padding codes "_(" and "_)" add no spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberFormats,
    testing::Values(FormatCase{"general", 12.5, "General", "12.5"}, FormatCase{"fixed", 3.1, "0.00", "3.10"},
                    FormatCase{"optional_decimals", 3.1, "0.0#", "3.1"},
                    FormatCase{"optional_decimals_used", 3.125, "0.0#", "3.13"},
                    FormatCase{"no_leading_zero", 0.5, "#.00", ".50"},
                    FormatCase{"grouping", 1234567.891, "#,##0.00", "1,234,567.89"},
                    FormatCase{"thousands_scale", 1234567, "#,##0,\\k", "1,235k"},
                    FormatCase{"percent", 0.256, "0.0%", "25.6%"},
                    FormatCase{"currency_locale_tag", 1234.5, "[$€-407]\\ #,##0.00", "€ 1,234.50"},
                    FormatCase{"currency_quoted", -5, "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", "($5.00)"},
                    FormatCase{"zero_section", 0, "0.00;-0.00;\"none\"", "none"},
                    FormatCase{"negative_rounds_to_zero", -0.004, "0.00", "0.00"},
                    FormatCase{"scientific", 0.000123, "0.00E+00", "1.23E-04"},
                    FormatCase{"engineering", 12345, "##0.0E+0", "12.3E+3"},
                    FormatCase{"fraction_reads_general", 1.5, "# ?/?", "1.5"},
                    FormatCase{"text_section", 42, "@", "42"}, FormatCase{"padding", 7, "_(0_)", "7"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The .xls records read beside FreeXL, on damaged files --------------------------------

QByteArray fixtureBytes(const char *name)
{
    QFile file(fixture(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(XlsRecords, ReadBooleansAndNumberFormatsOfTheNamedSheet)
{
    const QByteArray book = fixtureBytes("formats.xls");
    // The sheet is picked by name, and cell() takes a zero-based row and column, so (1, 1) is the
    // second row and second column, just below the header and right of the address.
    const XlsSheetRecords records = XlsSheetRecords::read(book, u"Formats"_s);
    const std::optional<XlsCell> fixed = records.cell(1, 1);   // 3.1 in 0.00, a built-in format
    ASSERT_TRUE(fixed.has_value());
    // A cell carries only a format id; the code text has to be looked up through the records it
    // came from. Both built-in and workbook formats must resolve this way.
    EXPECT_EQ(records.format(fixed->formatId).code, u"0.00"_s);
    const std::optional<XlsCell> custom = records.cell(1, 12);   // "Nr. "000, a format of the workbook
    ASSERT_TRUE(custom.has_value());
    EXPECT_EQ(records.format(custom->formatId).code, u"\"Nr. \"000"_s);
    const std::optional<XlsCell> truth = records.cell(1, 14);
    ASSERT_TRUE(truth.has_value());
    EXPECT_EQ(truth->kind, XlsCell::Kind::Boolean);
    EXPECT_TRUE(truth->truth);
    // A text cell yields no value here, so a caller must take an empty optional as "nothing
    // known", not as "cell is empty". An unknown sheet name behaves alike: the result simply has
    // no cells.
    EXPECT_FALSE(records.cell(1, 0).has_value());   // text
    EXPECT_FALSE(XlsSheetRecords::read(book, u"No such sheet"_s).cell(1, 14).has_value());
}

TEST(XlsRecords, DamagedFilesReadAsNothingKnown)
{
    const QByteArray book = fixtureBytes("formats.xls");
    ASSERT_GT(book.size(), 2048);
    // Cut anywhere: nothing read past the end.
    for (qsizetype size = 0; size < book.size(); size += 61)
        (void)XlsSheetRecords::read(QByteArrayView(book).first(size), u"Formats"_s);
    // Every sector chained to itself: no stream can be read, and reading ends.
    QByteArray looped = book;
    // In the compound file header the two bytes at 0x4C are the low half of the number of the
    // first allocation table sector, low byte first. Sector n starts at n * 512 + 512 because the
    // header fills the first 512 bytes; sector 3, for example, starts at 2048.
    const qsizetype fat = (qsizetype(quint8(book[0x4C])) | quint8(book[0x4D]) << 8) * 512 + 512;
    ASSERT_LE(fat + 512, book.size());
    // One 512-byte sector holds 128 entries of four bytes, each naming the sector that follows in
    // its chain. Entry 5, at offset 20, becomes 05 00 00 00 and so points back to sector 5. A
    // reader that follows chains without a limit would never return.
    for (qsizetype i = 0; i < 128; ++i) {
        looped[fat + 4 * i] = char(i);
        looped[fat + 4 * i + 1] = looped[fat + 4 * i + 2] = looped[fat + 4 * i + 3] = 0;
    }
    EXPECT_FALSE(XlsSheetRecords::read(looped, u"Formats"_s).cell(1, 14).has_value());
    // Bytes changed at random (a fixed sequence): no read outside the file, whatever they say.
    QRandomGenerator random(2823);
    for (int round = 0; round < 300; ++round) {
        // Each round starts again from the intact file, so damage does not pile up. At most eight
        // bytes differ, as a position may be drawn twice or receive its old value. No result is
        // compared: the test fails only if a read crashes or does not come back.
        QByteArray changed = book;
        for (int n = 0; n < 8; ++n)
            changed[random.bounded(int(changed.size()))] = char(random.bounded(256));
        (void)XlsSheetRecords::read(changed, u"Formats"_s);
    }
}

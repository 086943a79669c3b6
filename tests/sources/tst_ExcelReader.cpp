#include "SourcesFixture.h"
#include "sources/ExcelReader.h"
#include "sources/TablePanel.h"
#include "sources/Workbook.h"

using namespace sources;

// The workbook panel over the reader itself, in this process, on the workbooks the build wrote:
// every case runs on the .xls, the .xlsx and the .ods of the same content.
class ExcelSource : public SourcesTest, public testing::WithParamInterface<const char *>
{
protected:
    static QByteArray file(const char *workbook) { return QByteArray(workbook) + '.' + GetParam(); }

    void open(const char *workbook, const QString &sheet)
    {
        ASSERT_TRUE(m_panel.browse(fixture(file(workbook))).ok());
        const mm::Result<void> chosen = m_panel.chooseTable(sheet);
        ASSERT_TRUE(chosen.ok()) << chosen.error().toStdString();
    }

    void import(int emailField, QList<int> selected)
    {
        m_outcome = m_panel.import({emailField, std::move(selected)}, m_list);
        ASSERT_EQ(m_outcome.status, ImportStatus::Imported) << m_outcome.error.toStdString();
    }

    ImportOutcome m_outcome;

    TablePanel m_panel{std::make_unique<ExcelReader>()};
};

TEST_P(ExcelSource, ListsTheWorksheetsInWorkbookOrder)
{
    ASSERT_TRUE(m_panel.browse(fixture(file("contacts"))).ok());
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
    EXPECT_EQ(m_outcome.skipped.listed, (QList<SkippedRow>{{4, u"not an address"_s, SkipReason::InvalidAddress}}));
}

TEST_P(ExcelSource, AnEmptyWorksheetHasNoFields)
{
    open("contacts", u"Sheet 2 (empty)"_s);
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_P(ExcelSource, ASheetIsFoundByItsExactName)
{
    ASSERT_TRUE(m_panel.browse(fixture(file("contacts"))).ok());
    const mm::Result<void> chosen = m_panel.chooseTable(u"contacts"_s);
    ASSERT_FALSE(chosen.ok());
    EXPECT_TRUE(chosen.error().contains(u"\"contacts\""_s)) << chosen.error().toStdString();
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_P(ExcelSource, BlankHeaderCellsAreLeftOutWithoutShiftingTheColumns)
{
    open("header-gap", u"Gaps"_s);
    EXPECT_EQ(m_panel.fields(), (QList<Field>{{u"Email"_s, 0}, {u"Name"_s, 2}, {u"2024"_s, 4}, {u" City "_s, 5}}));
    import(0, {1, 3});
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"Name"_s, u" City "_s}));
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}}));
}

TEST_P(ExcelSource, DataInRowsTwoToFiftyIsReadInFull)
{
    open("stop-rule", u"Rows 2 to 50"_s);
    import(0, {1});
    ASSERT_EQ(m_list.rowCount(), 49);
    EXPECT_EQ(m_list.rows().first(), (QStringList{u"user2@example.org"_s, u"2"_s}));
    EXPECT_EQ(m_list.rows().last(), (QStringList{u"user50@example.org"_s, u"50"_s}));
}

TEST_P(ExcelSource, TheThirdBlankAddressCellEndsTheImport)
{
    // Rows 3 and 5 are blank, row 7 invalid, row 8 the third blank; row 9 is not read.
    open("stop-rule", u"Blank rows"_s);
    import(0, {1});
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{
                  {u"r2@example.org"_s, u"2"_s}, {u"r4@example.org"_s, u"4"_s}, {u"r6@example.org"_s, u"6"_s}}));
    // Rows 3 and 5 hold a value without an address; row 8 ends the import and is no record.
    EXPECT_EQ(m_outcome.skipped.listed,
              (QList<SkippedRow>{{3, u""_s, SkipReason::EmptyAddress},
                                 {5, u"   "_s, SkipReason::EmptyAddress},
                                 {7, u"invalid@"_s, SkipReason::InvalidAddress}}));
    EXPECT_EQ(m_outcome.skipped.emptyAddress, 2);
    EXPECT_EQ(m_outcome.skipped.invalidAddress, 1);
}

TEST_P(ExcelSource, NumbersDatesAndEmptyCellsReadAsText)
{
    open("numbers", u"Numbers"_s);
    import(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"ann@example.org"_s, u"42"_s, u"12.5"_s, u"0.1"_s, u"10000000000"_s, u"1e+16"_s,
                                   u"-3"_s, u"1"_s, u""_s, u"2024-03-01"_s}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ExcelSource, testing::Values("xls", "xlsx", "ods"),
                         [](const auto &info) { return std::string(info.param); });

// --- Every format gives the cells the .xls reader gives -------------------------------------

// The rows of a sheet with content, each without its trailing empty cells, up to `lastRow`.
QList<std::pair<qint64, QStringList>> filledRows(Workbook &book, const QString &sheet, qint64 lastRow)
{
    QList<std::pair<qint64, QStringList>> rows;
    const mm::Result<void> read = book.readRows(sheet, [&](qint64 row, QStringList cells) {
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        if (!cells.isEmpty())
            rows.append({row, cells});
        return row < lastRow;
    });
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
    ASSERT_TRUE(xls.ok() && twin.ok()) << (xls.ok() ? twin.error() : xls.error()).toStdString();
    const mm::Result<QStringList> sheets = (*xls)->sheetNames();
    ASSERT_TRUE(sheets.ok());
    ASSERT_EQ((*twin)->sheetNames().value(), *sheets);
    for (const QString &sheet : *sheets)
        EXPECT_EQ(filledRows(**twin, sheet, 100), filledRows(**xls, sheet, 100)) << sheet.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, WorkbookTwin,
                         testing::Values(TwinCase{"contacts_xlsx", "contacts.xls", "contacts.xlsx"},
                                         TwinCase{"contacts_xlsx_shared_strings", "contacts.xls",
                                                  "contacts-shared.xlsx"},
                                         TwinCase{"contacts_ods", "contacts.xls", "contacts.ods"},
                                         TwinCase{"header_gap_xlsx", "header-gap.xls", "header-gap.xlsx"},
                                         TwinCase{"header_gap_ods", "header-gap.xls", "header-gap.ods"},
                                         TwinCase{"stop_rule_xlsx", "stop-rule.xls", "stop-rule.xlsx"},
                                         TwinCase{"stop_rule_ods", "stop-rule.xls", "stop-rule.ods"},
                                         TwinCase{"numbers_xlsx", "numbers.xls", "numbers.xlsx"},
                                         TwinCase{"numbers_ods", "numbers.xls", "numbers.ods"}),
                         [](const auto &info) { return std::string(info.param.name); });

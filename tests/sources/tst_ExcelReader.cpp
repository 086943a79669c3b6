#include "SourcesFixture.h"
#include "sources/ExcelReader.h"
#include "sources/TablePanel.h"

using namespace sources;

// The workbook panel over the reader itself, in this process, on the workbooks the build wrote.
class ExcelSource : public SourcesTest
{
protected:
    void open(const char *workbook, const QString &sheet)
    {
        ASSERT_TRUE(m_panel.browse(fixture(workbook)).ok());
        const mm::Result<void> chosen = m_panel.chooseTable(sheet);
        ASSERT_TRUE(chosen.ok()) << chosen.error().toStdString();
    }

    void import(int emailField, QList<int> selected)
    {
        const ImportOutcome outcome = m_panel.import({emailField, std::move(selected)}, m_list);
        ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    }

    TablePanel m_panel{std::make_unique<ExcelReader>()};
};

TEST_F(ExcelSource, ListsTheWorksheetsInWorkbookOrder)
{
    ASSERT_TRUE(m_panel.browse(fixture("contacts.xls")).ok());
    EXPECT_EQ(m_panel.tables(), (QStringList{u"Contacts"_s, u"Sheet 2 (empty)"_s, u"Üçüncü"_s}));
    EXPECT_TRUE(m_panel.fields().isEmpty());   // no sheet is chosen yet
}

TEST_F(ExcelSource, ListsRowOneAndImportsTheChosenColumns)
{
    open("contacts.xls", u"Contacts"_s);
    EXPECT_EQ(fieldNames(m_panel.fields()), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
    import(0, {2});
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"City"_s}));
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Oslo"_s},
                                                 {u"bob@example.org"_s, u""_s},   // trimmed; empty cell
                                                 {u"cem@example.org"_s, u"İzmir"_s}}));
}

TEST_F(ExcelSource, AnEmptyWorksheetHasNoFields)
{
    open("contacts.xls", u"Sheet 2 (empty)"_s);
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_F(ExcelSource, ASheetIsFoundByItsExactName)
{
    ASSERT_TRUE(m_panel.browse(fixture("contacts.xls")).ok());
    const mm::Result<void> chosen = m_panel.chooseTable(u"contacts"_s);
    ASSERT_FALSE(chosen.ok());
    EXPECT_TRUE(chosen.error().contains(u"\"contacts\""_s)) << chosen.error().toStdString();
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_F(ExcelSource, BlankHeaderCellsAreLeftOutWithoutShiftingTheColumns)
{
    open("header-gap.xls", u"Gaps"_s);
    EXPECT_EQ(m_panel.fields(), (QList<Field>{{u"Email"_s, 0}, {u"Name"_s, 2}, {u"2024"_s, 4}, {u" City "_s, 5}}));
    import(0, {1, 3});
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"Name"_s, u" City "_s}));
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}}));
}

TEST_F(ExcelSource, DataInRowsTwoToFiftyIsReadInFull)
{
    open("stop-rule.xls", u"Rows 2 to 50"_s);
    import(0, {1});
    ASSERT_EQ(m_list.rowCount(), 49);
    EXPECT_EQ(m_list.rows().first(), (QStringList{u"user2@example.org"_s, u"2"_s}));
    EXPECT_EQ(m_list.rows().last(), (QStringList{u"user50@example.org"_s, u"50"_s}));
}

TEST_F(ExcelSource, TheThirdBlankAddressCellEndsTheImport)
{
    // Rows 3 and 5 are blank, row 7 invalid, row 8 the third blank; row 9 is not read.
    open("stop-rule.xls", u"Blank rows"_s);
    import(0, {1});
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"r2@example.org"_s, u"2"_s},
                                                 {u"r4@example.org"_s, u"4"_s},
                                                 {u"r6@example.org"_s, u"6"_s}}));
}

TEST_F(ExcelSource, NumbersDatesAndEmptyCellsReadAsText)
{
    open("numbers.xls", u"Numbers"_s);
    import(0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"42"_s, u"12.5"_s, u"0.1"_s,
                                                  u"10000000000"_s, u"1e+16"_s, u"-3"_s, u"1"_s, u""_s,
                                                  u"2024-03-01"_s}}));
}

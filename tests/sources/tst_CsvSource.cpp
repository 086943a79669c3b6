#include "SourcesFixture.h"
#include "sources/CsvSource.h"

using namespace sources;

// --- Separator and splitting ---------------------------------------------------------------

struct SplitCase {
    const char *name;
    const char *separatorText;
    const char *line;
    QStringList fields;
};

class SplitLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitLine, CutsAtEveryOccurrenceOfTheResolvedSeparator)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(splitFields(QString::fromUtf8(c.line), resolveSeparator(QString::fromUtf8(c.separatorText))), c.fields);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitLine, testing::Values(
    SplitCase{"comma", ",", "Name,Email,City", {u"Name"_s, u"Email"_s, u"City"_s}},
    SplitCase{"two_in_a_row_give_an_empty_field", ",", "a,,b", {u"a"_s, u""_s, u"b"_s}},
    SplitCase{"separator_at_the_end_gives_an_empty_last_field", ",", "a,b,", {u"a"_s, u"b"_s, u""_s}},
    SplitCase{"no_trimming", ",", " a , b ", {u" a "_s, u" b "_s}},
    SplitCase{"quotes_stay_and_do_not_protect", ",", "\"Doe, John\",x", {u"\"Doe"_s, u" John\""_s, u"x"_s}},
    SplitCase{"tab_notation", "{TAB}", "a\tb,c", {u"a"_s, u"b,c"_s}},
    SplitCase{"tab_notation_twice_is_two_tabs", "{TAB}{TAB}", "a\t\tb\tc", {u"a"_s, u"b\tc"_s}},
    SplitCase{"lower_case_tab_is_literal", "{tab}", "a{tab}b\tc", {u"a"_s, u"b\tc"_s}},
    SplitCase{"cr_notation_never_occurs_in_a_line", "{CR}", "a,b", {u"a,b"_s}},
    SplitCase{"two_characters", "; ", "a; b;c; d", {u"a"_s, u"b;c"_s, u"d"_s}},
    SplitCase{"notation_among_other_characters", "x{TAB}", "ax\tbx\tc", {u"a"_s, u"b"_s, u"c"_s}},
    SplitCase{"case_sensitive_letters", "x", "aXbxc", {u"aXb"_s, u"c"_s}},
    SplitCase{"empty_separator_keeps_the_line", "", "a,b", {u"a,b"_s}},
    SplitCase{"empty_line_has_no_fields", ",", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The panel: header line and field lists --------------------------------------------------

class CsvPanelTest : public SourcesTest
{
protected:
    QStringList names() const { return fieldNames(m_panel.fields()); }

    ImportOutcome import(int emailField, QList<int> selected)
    {
        return m_panel.import({emailField, std::move(selected)}, m_list);
    }

    CsvPanel m_panel;
};

TEST_F(CsvPanelTest, BrowseListsTheHeaderFieldsWithTheirPositions)
{
    ASSERT_TRUE(m_panel.browse(writeFile(u"a.csv"_s, "Name,,Email\r\nAnn,x,ann@example.org\r\n")).ok());
    EXPECT_EQ(m_panel.headerLine(), u"Name,,Email"_s);
    EXPECT_EQ(m_panel.fields(), (QList<Field>{{u"Name"_s, 0}, {u""_s, 1}, {u"Email"_s, 2}}));
}

TEST_F(CsvPanelTest, ChangingTheSeparatorRebuildsTheFieldsOnlyWhileAHeaderIsHeld)
{
    EXPECT_FALSE(m_panel.setSeparatorText(u"{TAB}"_s));
    EXPECT_TRUE(m_panel.fields().isEmpty());

    ASSERT_TRUE(m_panel.browse(writeFile(u"tabs.txt"_s, "Name\tEmail\r\n")).ok());
    EXPECT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));   // the tab chosen before Browse holds
    EXPECT_TRUE(m_panel.setSeparatorText(u","_s));
    EXPECT_EQ(names(), QStringList{u"Name\tEmail"_s});
    EXPECT_TRUE(m_panel.setSeparatorText(u"{TAB}"_s));   // the "TAB" label
    EXPECT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));
    EXPECT_TRUE(m_panel.setSeparatorText(u"{CR}"_s));    // the "CR" label
    EXPECT_EQ(names(), QStringList{u"Name\tEmail"_s});
}

TEST_F(CsvPanelTest, AnEmptyHeaderLineIgnoresSeparatorChanges)
{
    ASSERT_TRUE(m_panel.browse(writeFile(u"blank-first.csv"_s, "\r\nann@example.org\r\n")).ok());
    EXPECT_TRUE(m_panel.fields().isEmpty());
    EXPECT_FALSE(m_panel.setSeparatorText(u";"_s));
    EXPECT_EQ(m_panel.separatorText(), u";"_s);
}

TEST_F(CsvPanelTest, ReadsUtf8WithOrWithoutByteOrderMarkAndOtherwiseWindows1252)
{
    ASSERT_TRUE(m_panel.browse(writeFile(u"bom.csv"_s, "\xEF\xBB\xBF" "Stra\xC3\x9F" "e,Email\r\n")).ok());
    EXPECT_EQ(names(), (QStringList{u"Straße"_s, u"Email"_s}));
    ASSERT_TRUE(m_panel.browse(writeFile(u"utf8.csv"_s, "\xC4\xB0zmir,Email\n")).ok());
    EXPECT_EQ(names(), (QStringList{u"İzmir"_s, u"Email"_s}));
    ASSERT_TRUE(m_panel.browse(writeFile(u"ansi.csv"_s, "Stra\xDF" "e,\x80\r")).ok());
    EXPECT_EQ(names(), (QStringList{u"Straße"_s, u"€"_s}));
}

struct UnreadableTextCase {
    const char *name;
    QByteArray bytes;   // written to the file; a null array means no file at all
    const char *message;
};

class CsvBadFile : public CsvPanelTest, public testing::WithParamInterface<UnreadableTextCase> {};

TEST_P(CsvBadFile, GivesAClearMessageAndLeavesThePanelAsItWas)
{
    const QString good = writeFile(u"good.csv"_s, "Name,Email\r\n");
    ASSERT_TRUE(m_panel.browse(good).ok());
    const QString path = GetParam().bytes.isNull() ? m_dir.filePath(u"missing.csv"_s)
                                                   : writeFile(u"bad.csv"_s, GetParam().bytes);
    const mm::Result<void> browsed = m_panel.browse(path);
    ASSERT_FALSE(browsed.ok());
    EXPECT_TRUE(browsed.error().contains(path)) << browsed.error().toStdString();
    EXPECT_TRUE(browsed.error().contains(QString::fromUtf8(GetParam().message))) << browsed.error().toStdString();
    EXPECT_EQ(m_panel.path(), good);
    EXPECT_EQ(m_panel.headerLine(), u"Name,Email"_s);
    EXPECT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));
}

INSTANTIATE_TEST_SUITE_P(Table, CsvBadFile, testing::Values(
    UnreadableTextCase{"missing", QByteArray(), "could not be opened"},
    UnreadableTextCase{"empty", QByteArray(""), "is empty"},
    UnreadableTextCase{"byte_order_mark_only", QByteArray("\xEF\xBB\xBF"), "is empty"},
    UnreadableTextCase{"binary", QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 15), "binary"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CsvPanelTest, AFolderIsNoFile)
{
    const mm::Result<void> browsed = m_panel.browse(m_dir.path());
    EXPECT_FALSE(browsed.ok());
    EXPECT_TRUE(m_panel.path().isEmpty());
}

// --- The import --------------------------------------------------------------------------

struct ImportCase {
    const char *name;
    QByteArray file;
    const char *separatorText;
    int emailField;
    QList<int> selected;
    QStringList headers;
    QList<QStringList> rows;
};

class CsvImport : public CsvPanelTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(CsvImport, ListsTheValidLinesWithTheChosenFields)
{
    const ImportCase &c = GetParam();
    m_panel.setSeparatorText(QString::fromUtf8(c.separatorText));
    ASSERT_TRUE(m_panel.browse(writeFile(u"data.csv"_s, c.file)).ok());
    const ImportOutcome outcome = import(c.emailField, c.selected);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.headers(), c.headers);
    EXPECT_EQ(m_list.rows(), c.rows);
    EXPECT_EQ(m_list.CheckIt(), 0);
}

const QByteArray nameEmailCity = "Name,Email,City\r\n"
                                 "Ann,ann@example.org,Oslo\r\n"
                                 "Bob,not an address,Bergen\r\n"
                                 "\r\n"
                                 "Cem\r\n"
                                 "Dag,  dag@example.org  ,\r\n";

INSTANTIATE_TEST_SUITE_P(Table, CsvImport, testing::Values(
    ImportCase{"email_and_city", nameEmailCity, ",", 1, {2},
               {u"Email"_s, u"City"_s},
               {{u"ann@example.org"_s, u"Oslo"_s}, {u"dag@example.org"_s, u""_s}}},
    ImportCase{"name_and_city_around_the_address", nameEmailCity, ",", 1, {2, 0},
               {u"Email"_s, u"Name"_s, u"City"_s},
               {{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}, {u"dag@example.org"_s, u"Dag"_s, u""_s}}},
    ImportCase{"email_field_also_selected", nameEmailCity, ",", 1, {1, 2},
               {u"Email"_s, u"City"_s},
               {{u"ann@example.org"_s, u"Oslo"_s}, {u"dag@example.org"_s, u""_s}}},
    ImportCase{"only_the_email_field", nameEmailCity, ",", 1, {},
               {u"Email"_s},
               {{u"ann@example.org"_s}, {u"dag@example.org"_s}}},
    ImportCase{"tab_separated", "Email\tCity\na@example.org\tOslo\nb@example.org\n", "{TAB}", 0, {1},
               {u"Email"_s, u"City"_s},
               {{u"a@example.org"_s, u"Oslo"_s}, {u"b@example.org"_s, u""_s}}},
    ImportCase{"lower_case_tab_notation_is_a_literal_separator",
               "Email{tab}City\ra@example.org{tab}Oslo\rb@example.org\tBergen\r", "{tab}", 0, {1},
               {u"Email"_s, u"City"_s},
               {{u"a@example.org"_s, u"Oslo"_s}}},
    ImportCase{"cr_separator_leaves_whole_lines", "Email,City\na@example.org\nb@example.org,Oslo\n", "{CR}", 0, {},
               {u"Email,City"_s},
               {{u"a@example.org"_s}}},
    ImportCase{"empty_header_field_keeps_later_positions", "Name,,Email,City\nAnn,x,ann@example.org,Oslo\n", ",", 2, {3, 1},
               {u"Email"_s, u""_s, u"City"_s},
               {{u"ann@example.org"_s, u"x"_s, u"Oslo"_s}}},
    ImportCase{"quoted_name_is_cut_at_the_separator", "Email,Name,City\nann@example.org,\"Doe, Ann\",Oslo\n", ",", 0, {1, 2},
               {u"Email"_s, u"Name"_s, u"City"_s},
               {{u"ann@example.org"_s, u"\"Doe"_s, u" Ann\""_s}}},
    ImportCase{"line_ends_mixed", "Email\r\na@example.org\rb@example.org\nc@example.org", ",", 0, {},
               {u"Email"_s},
               {{u"a@example.org"_s}, {u"b@example.org"_s}, {u"c@example.org"_s}}},
    ImportCase{"windows_1252_values", "Email,City\r\nann@example.org,M\xFCnchen\r\n", ",", 0, {1},
               {u"Email"_s, u"City"_s},
               {{u"ann@example.org"_s, u"München"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The steps every import shares, shown with the text source -----------------------------

class CommonImportSteps : public CsvPanelTest
{
protected:
    void SetUp() override
    {
        m_path = writeFile(u"list.csv"_s, "Email,Name\na@example.org,A\nb@example.org,B\nc@example.org,C\n");
        ASSERT_TRUE(m_panel.browse(m_path).ok());
        ASSERT_EQ(import(0, {1}).status, ImportStatus::Imported);
        tick({0, 2});
        ASSERT_EQ(m_list.CheckIt(), 2);
        m_before = m_list.rows();
    }

    void expectListAndChecksKept()
    {
        EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"Name"_s}));
        EXPECT_EQ(m_list.rows(), m_before);
        EXPECT_EQ(m_list.CheckIt(), 2);
        EXPECT_TRUE(m_list.isChecked(0));
        EXPECT_TRUE(m_list.isChecked(2));
    }

    QString m_path;
    QList<QStringList> m_before;
};

TEST_F(CommonImportSteps, WithoutAnEmailFieldNothingChanges)
{
    EXPECT_EQ(import(-1, {0, 1}).status, ImportStatus::NoEmailField);
    expectListAndChecksKept();
}

TEST_F(CommonImportSteps, ASecondImportReplacesAllRowsAndLeavesNoneChecked)
{
    ASSERT_EQ(import(0, {}).status, ImportStatus::Imported);
    EXPECT_EQ(m_list.headers(), QStringList{u"Email"_s});
    EXPECT_EQ(m_list.rowCount(), 3);
    EXPECT_EQ(m_list.CheckIt(), 0);
    EXPECT_TRUE(m_list.checkedRows().isEmpty());
}

TEST_F(CommonImportSteps, AFileThatCannotBeReadLeavesTheListAsItWas)
{
    ASSERT_TRUE(QFile::remove(m_path));
    const ImportOutcome outcome = import(0, {1});
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_TRUE(outcome.error.contains(m_path)) << outcome.error.toStdString();
    expectListAndChecksKept();
}

TEST_F(CommonImportSteps, MoreRowsThanASixteenBitCountAreRefused)
{
    QByteArray many = "Email\n";
    for (int i = 0; i <= maxRows; ++i)
        many += "user" + QByteArray::number(i) + "@example.org\n";
    ASSERT_TRUE(m_panel.browse(writeFile(u"many.csv"_s, many)).ok());
    const ImportOutcome outcome = import(0, {});
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_TRUE(outcome.error.contains(u"32767"_s)) << outcome.error.toStdString();
    expectListAndChecksKept();
}

TEST_F(CommonImportSteps, TheLargestListFits)
{
    QByteArray many = "Email\n";
    for (int i = 0; i < maxRows; ++i)
        many += "user" + QByteArray::number(i) + "@example.org\n";
    ASSERT_TRUE(m_panel.browse(writeFile(u"many.csv"_s, many)).ok());
    ASSERT_EQ(import(0, {}).status, ImportStatus::Imported);
    m_list.checkAll();
    EXPECT_EQ(m_list.CheckIt(), maxRows);
}

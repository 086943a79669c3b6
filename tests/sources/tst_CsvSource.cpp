/*
 * Checks the import of separated text files, from cutting one line into fields up to the finished
 * recipient list. The first table calls splitFields and resolveSeparator alone; the other tests
 * write a file, let CsvPanel browse it for its header and then import with an address field and a
 * selection. They cover text encodings, quoting, skipped records, size limits and the notes given
 * about repaired input. The last fixture starts from a list that is already filled and partly
 * checked, to show which outcomes replace it and which leave it alone.
 */
#include "EnglishTexts.h"
#include "SourcesFixture.h"
#include "sources/CsvSource.h"

#include <QStringEncoder>

using namespace sources;

// --- Separator and splitting ---------------------------------------------------------------

struct SplitCase {
    const char *name;
    // The text as typed in the separator box; {TAB} and {CR} in it are notations that
    // resolveSeparator turns into the characters.
    const char *separatorText;
    const char *line;
    QStringList fields;
    // GoogleTest calls this to show the parameter, so a failure prints the case name instead of
    // the raw bytes of the struct.
    friend void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }
};

class SplitLine : public testing::TestWithParam<SplitCase>
{};

// The separator is matched as a whole: with a semicolon and a blank, the line "a; b;c; d" gives a,
// b;c and d, because the semicolon before c has no blank after it. A separator text of {TAB}{TAB}
// likewise cuts only at two tabs in a row.
TEST_P(SplitLine, CutsAtEveryOccurrenceOfTheResolvedSeparator)
{
    const SplitCase &c = GetParam();
    EXPECT_EQ(splitFields(QString::fromUtf8(c.line), resolveSeparator(QString::fromUtf8(c.separatorText))), c.fields);
}

// A quotation mark has meaning only at the start of a field, and only if a closing one follows;
// otherwise it is kept as text. An empty separator returns the line as one field, yet an empty
// line gives no fields at all rather than one empty field.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitLine,
    testing::Values(
        SplitCase{"comma", ",", "Name,Email,City", {u"Name"_s, u"Email"_s, u"City"_s}},
        SplitCase{"two_in_a_row_give_an_empty_field", ",", "a,,b", {u"a"_s, u""_s, u"b"_s}},
        SplitCase{"separator_at_the_end_gives_an_empty_last_field", ",", "a,b,", {u"a"_s, u"b"_s, u""_s}},
        SplitCase{"no_trimming", ",", " a , b ", {u" a "_s, u" b "_s}},
        SplitCase{"quoted_field_holds_the_separator", ",", "\"Doe, John\",x", {u"Doe, John"_s, u"x"_s}},
        SplitCase{"doubled_quote_is_one_quote", ",", "\"say \"\"hi\"\"\",x", {u"say \"hi\""_s, u"x"_s}},
        SplitCase{"quoted_empty_field", ",", "\"\",x", {u""_s, u"x"_s}},
        SplitCase{"quote_inside_an_unquoted_field_stays", ",", "Bob \"B\" Lee,x", {u"Bob \"B\" Lee"_s, u"x"_s}},
        SplitCase{"text_after_the_closing_quote_stays", ",", "\"a\"b,c", {u"ab"_s, u"c"_s}},
        SplitCase{"quote_left_open_is_plain_text", ",", "\"a,b", {u"\"a"_s, u"b"_s}},
        SplitCase{"quoted_two_character_separator", "; ", "\"Wei\u00df; Sohn\"; x", {u"Wei\u00df; Sohn"_s, u"x"_s}},
        SplitCase{"quoted_tab", "{TAB}", "\"a\tb\"\tc", {u"a\tb"_s, u"c"_s}},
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

    // Both numbers are indexes into the panel's field list. An emailField of -1 stands for no
    // choice.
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
    // The unnamed middle field stays in the list; dropping it would shift Email from 2 to 1 and
    // make the import read the wrong column.
    EXPECT_EQ(m_panel.fields(), (QList<Field>{{u"Name"_s, 0}, {u""_s, 1}, {u"Email"_s, 2}}));
}

TEST_F(CsvPanelTest, ChangingTheSeparatorRebuildsTheFieldsOnlyWhileAHeaderIsHeld)
{
    // The result tells whether the field list was rebuilt. No header is held yet, so it is false,
    // but the separator is remembered for the next browse.
    EXPECT_FALSE(m_panel.setSeparatorText(u"{TAB}"_s));
    EXPECT_TRUE(m_panel.fields().isEmpty());

    ASSERT_TRUE(m_panel.browse(writeFile(u"tabs.txt"_s, "Name\tEmail\r\n")).ok());
    EXPECT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));   // the tab chosen before Browse holds
    EXPECT_TRUE(m_panel.setSeparatorText(u","_s));
    // The header is split again from the held line, without a new browse; it has no comma, so it
    // becomes one field with the tab inside.
    EXPECT_EQ(names(), QStringList{u"Name\tEmail"_s});
    EXPECT_TRUE(m_panel.setSeparatorText(u"{TAB}"_s));   // the "TAB" label
    EXPECT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));
    EXPECT_TRUE(m_panel.setSeparatorText(u"{CR}"_s));   // the "CR" label
    // A line never contains the carriage return that ends it, so this separator finds nothing to
    // cut.
    EXPECT_EQ(names(), QStringList{u"Name\tEmail"_s});
}

TEST_F(CsvPanelTest, AnEmptyHeaderLineIgnoresSeparatorChanges)
{
    ASSERT_TRUE(m_panel.browse(writeFile(u"blank-first.csv"_s, "\r\nann@example.org\r\n")).ok());
    EXPECT_TRUE(m_panel.fields().isEmpty());
    // False means that nothing was rebuilt, as there is no header text to split, but the new
    // separator must still be stored.
    EXPECT_FALSE(m_panel.setSeparatorText(u";"_s));
    EXPECT_EQ(m_panel.separatorText(), u";"_s);
}

TEST_F(CsvPanelTest, ReadsUtf8WithOrWithoutByteOrderMarkAndOtherwiseWindows1252)
{
    // The literal is split after \x9F because a hexadecimal escape takes every hex digit that
    // follows, and the e of the word would become part of it.
    ASSERT_TRUE(m_panel
                    .browse(writeFile(u"bom.csv"_s,
                                      "\xEF\xBB\xBF"
                                      "Stra\xC3\x9F"
                                      "e,Email\r\n"))
                    .ok());
    EXPECT_EQ(names(), (QStringList{u"Straße"_s, u"Email"_s}));
    ASSERT_TRUE(m_panel.browse(writeFile(u"utf8.csv"_s, "\xC4\xB0zmir,Email\n")).ok());
    EXPECT_EQ(names(), (QStringList{u"İzmir"_s, u"Email"_s}));
    // The byte DF followed by a plain letter is not valid UTF-8, so the file is read as
    // Windows-1252, where DF is ß and 80 is the euro sign. The single carriage return also has to
    // end the header line.
    ASSERT_TRUE(m_panel
                    .browse(writeFile(u"ansi.csv"_s,
                                      "Stra\xDF"
                                      "e,\x80\r"))
                    .ok());
    EXPECT_EQ(names(), (QStringList{u"Straße"_s, u"€"_s}));
}

struct UnreadableTextCase {
    const char *name;
    QByteArray bytes;   // written to the file; a null array means no file at all
    const char *message;
    friend void PrintTo(const UnreadableTextCase &c, std::ostream *os) { *os << c.name; }
};

class CsvBadFile : public CsvPanelTest, public testing::WithParamInterface<UnreadableTextCase>
{};

// A good file is browsed first so that there is a state to keep. Unlike the table panel, which
// shows the failed path and empties its lists, this panel keeps the earlier path, header and
// fields.
TEST_P(CsvBadFile, GivesAClearMessageAndLeavesThePanelAsItWas)
{
    const QString good = writeFile(u"good.csv"_s, "Name,Email\r\n");
    ASSERT_TRUE(m_panel.browse(good).ok());
    // isNull, not isEmpty, decides here: QByteArray("") is empty but not null, so the "empty" case
    // writes a file of zero bytes while "missing" writes none.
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

// A byte-order mark alone counts as an empty file. The binary case passes its length because the
// data holds zero bytes, at which a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Table, CsvBadFile,
    testing::Values(UnreadableTextCase{"missing", QByteArray(), "could not be opened"},
                    UnreadableTextCase{"empty", QByteArray(""), "is empty"},
                    UnreadableTextCase{"byte_order_mark_only", QByteArray("\xEF\xBB\xBF"), "is empty"},
                    UnreadableTextCase{"binary", QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00", 15),
                                       "binary"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CsvPanelTest, AFolderIsNoFile)
{
    const mm::Result<void> browsed = m_panel.browse(m_dir.path());
    EXPECT_FALSE(browsed.ok());
    // No file was browsed before, so the path must still be empty instead of naming the folder.
    EXPECT_TRUE(m_panel.path().isEmpty());
}

// --- The import --------------------------------------------------------------------------

struct ImportCase {
    const char *name;
    QByteArray file;
    const char *separatorText;
    // Position of the address in the header, counted from 0. Its column always comes first in the
    // expected headers and rows.
    int emailField;
    // May be in any order and may include emailField; the expected columns follow header order and
    // hold the address once.
    QList<int> selected;
    QStringList headers;
    QList<QStringList> rows;
    friend void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.name; }
};

class CsvImport : public CsvPanelTest, public testing::WithParamInterface<ImportCase>
{};

TEST_P(CsvImport, ListsTheValidLinesWithTheChosenFields)
{
    const ImportCase &c = GetParam();
    // Set before browse so that the header is split with it at once. The returned value is false
    // here and not needed, since no header is held yet.
    m_panel.setSeparatorText(QString::fromUtf8(c.separatorText));
    ASSERT_TRUE(m_panel.browse(writeFile(u"data.csv"_s, c.file)).ok());
    const ImportOutcome outcome = import(c.emailField, c.selected);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.headers(), c.headers);
    EXPECT_EQ(m_list.rows(), c.rows);
    // A fresh import has no checked rows, whatever the file contains.
    EXPECT_EQ(m_list.CheckIt(), 0);
}

// An address book's export: byte-order mark, CR LF, every field quoted, names with spaces,
// two address columns, a two-line note.
const QByteArray addressBookExport =
    "\xEF\xBB\xBF\"First Name\",\"Last Name\",\"E-mail Address\",\"E-mail 2 Address\",\"Business City\",\"Notes\"\r\n"
    "\"John\",\"Smith, Jr.\",\"john@example.com\",\"js@example.org\",\"Portland, OR\",\"Line one\r\nLine two\"\r\n"
    "\"Ada\",\"Lovelace\",\"ada@example.museum\",\"\",\"London\",\"Says \"\"hi\"\"\"\r\n"
    "\"\xC3\x89mile\",\"Zola\",\"\xC3\xA9mile@example.fr\",\"\",\"Paris\",\"\"\r\n";

// Spreadsheets' "Unicode text": UTF-16 with a byte-order mark, tab-separated.
const QString unicodeText =
    u"Email\tCity\r\n\u00fcser@example.org\t\u0130zmir\r\nb@example.org\t\"Z\u00fcrich, CH\"\r\n"_s;

QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    // Without WriteBom the encoder emits no byte-order mark; the cases without one have their own
    // function further down.
    QStringEncoder encode(encoding, QStringEncoder::Flag::WriteBom);
    return encode(text);
}

// Five lines follow the header and two are imported: Bob's address is invalid, the blank line is
// no record, and Cem's line ends before the address field. Dag's address loses its surrounding
// blanks, and the comma at the end of that line gives an empty City.
const QByteArray nameEmailCity = "Name,Email,City\r\n"
                                 "Ann,ann@example.org,Oslo\r\n"
                                 "Bob,not an address,Bergen\r\n"
                                 "\r\n"
                                 "Cem\r\n"
                                 "Dag,  dag@example.org  ,\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CsvImport,
    testing::Values(
        ImportCase{"email_and_city",
                   nameEmailCity,
                   ",",
                   1,
                   {2},
                   {u"Email"_s, u"City"_s},
                   {{u"ann@example.org"_s, u"Oslo"_s}, {u"dag@example.org"_s, u""_s}}},
        ImportCase{"name_and_city_around_the_address",
                   nameEmailCity,
                   ",",
                   1,
                   {2, 0},
                   {u"Email"_s, u"Name"_s, u"City"_s},
                   {{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}, {u"dag@example.org"_s, u"Dag"_s, u""_s}}},
        ImportCase{"email_field_also_selected",
                   nameEmailCity,
                   ",",
                   1,
                   {1, 2},
                   {u"Email"_s, u"City"_s},
                   {{u"ann@example.org"_s, u"Oslo"_s}, {u"dag@example.org"_s, u""_s}}},
        ImportCase{"only_the_email_field",
                   nameEmailCity,
                   ",",
                   1,
                   {},
                   {u"Email"_s},
                   {{u"ann@example.org"_s}, {u"dag@example.org"_s}}},
        ImportCase{"tab_separated",
                   "Email\tCity\na@example.org\tOslo\nb@example.org\n",
                   "{TAB}",
                   0,
                   {1},
                   {u"Email"_s, u"City"_s},
                   {{u"a@example.org"_s, u"Oslo"_s}, {u"b@example.org"_s, u""_s}}},
        ImportCase{"lower_case_tab_notation_is_a_literal_separator",
                   "Email{tab}City\ra@example.org{tab}Oslo\rb@example.org\tBergen\r",
                   "{tab}",
                   0,
                   {1},
                   {u"Email"_s, u"City"_s},
                   {{u"a@example.org"_s, u"Oslo"_s}}},
        ImportCase{"cr_separator_leaves_whole_lines",
                   "Email,City\na@example.org\nb@example.org,Oslo\n",
                   "{CR}",
                   0,
                   {},
                   {u"Email,City"_s},
                   {{u"a@example.org"_s}}},
        ImportCase{"empty_header_field_keeps_later_positions",
                   "Name,,Email,City\nAnn,x,ann@example.org,Oslo\n",
                   ",",
                   2,
                   {3, 1},
                   {u"Email"_s, u""_s, u"City"_s},
                   {{u"ann@example.org"_s, u"x"_s, u"Oslo"_s}}},
        ImportCase{"quoted_name_keeps_the_separator",
                   "Email,Name,City\nann@example.org,\"Doe, Ann\",Oslo\n",
                   ",",
                   0,
                   {1, 2},
                   {u"Email"_s, u"Name"_s, u"City"_s},
                   {{u"ann@example.org"_s, u"Doe, Ann"_s, u"Oslo"_s}}},
        ImportCase{"address_book_export",
                   addressBookExport,
                   ",",
                   2,
                   {0, 1, 4, 5},
                   {u"E-mail Address"_s, u"First Name"_s, u"Last Name"_s, u"Business City"_s, u"Notes"_s},
                   {{u"john@example.com"_s, u"John"_s, u"Smith, Jr."_s, u"Portland, OR"_s, u"Line one\r\nLine two"_s},
                    {u"ada@example.museum"_s, u"Ada"_s, u"Lovelace"_s, u"London"_s, u"Says \"hi\""_s},
                    {u"\u00e9mile@example.fr"_s, u"\u00c9mile"_s, u"Zola"_s, u"Paris"_s, u""_s}}},
        ImportCase{"address_book_export_second_address",
                   addressBookExport,
                   ",",
                   3,
                   {0},
                   {u"E-mail 2 Address"_s, u"First Name"_s},
                   {{u"js@example.org"_s, u"John"_s}}},
        ImportCase{"semicolons_from_a_european_spreadsheet",
                   "Name;E-Mail;Firma\r\n\"Wei\xDF; Sohn\";info@weiss.de;\"M\xFCller \"\"&\"\" Co\"\r\n",
                   ";",
                   1,
                   {0, 2},
                   {u"E-Mail"_s, u"Name"_s, u"Firma"_s},
                   {{u"info@weiss.de"_s, u"Wei\u00df; Sohn"_s, u"M\u00fcller \"&\" Co"_s}}},
        ImportCase{"utf16_le_unicode_text",
                   utf16(unicodeText, QStringConverter::Utf16LE),
                   "{TAB}",
                   0,
                   {1},
                   {u"Email"_s, u"City"_s},
                   {{u"\u00fcser@example.org"_s, u"\u0130zmir"_s}, {u"b@example.org"_s, u"Z\u00fcrich, CH"_s}}},
        ImportCase{"utf16_be_unicode_text",
                   utf16(unicodeText, QStringConverter::Utf16BE),
                   "{TAB}",
                   0,
                   {1},
                   {u"Email"_s, u"City"_s},
                   {{u"\u00fcser@example.org"_s, u"\u0130zmir"_s}, {u"b@example.org"_s, u"Z\u00fcrich, CH"_s}}},
        ImportCase{"file_without_quotes_reads_as_before",
                   "Email;Note\na@example.org;it's 5\" tall\n",
                   ";",
                   0,
                   {1},
                   {u"Email"_s, u"Note"_s},
                   {{u"a@example.org"_s, u"it's 5\" tall"_s}}},
        ImportCase{"line_ends_mixed",
                   "Email\r\na@example.org\rb@example.org\nc@example.org",
                   ",",
                   0,
                   {},
                   {u"Email"_s},
                   {{u"a@example.org"_s}, {u"b@example.org"_s}, {u"c@example.org"_s}}},
        ImportCase{"windows_1252_values",
                   "Email,City\r\nann@example.org,M\xFCnchen\r\n",
                   ",",
                   0,
                   {1},
                   {u"Email"_s, u"City"_s},
                   {{u"ann@example.org"_s, u"München"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Files as they come: a bad byte, UTF-16 without its mark, a stray quote ----------------

struct ShapeCase {
    // Each file has the header Name,Email, so one import call with address field 1 and selection
    // {0} serves the whole table.
    const char *name;
    QByteArray file;
    QList<QStringList> rows;   // Email, Name
    QStringList notes;         // what the import report says besides the skipped rows
    friend void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }
};

class CsvShapes : public CsvPanelTest, public testing::WithParamInterface<ShapeCase>
{};

TEST_P(CsvShapes, ReadEveryLineAndSayWhatWasMended)
{
    ASSERT_TRUE(m_panel.browse(writeFile(u"shape.csv"_s, GetParam().file)).ok());
    // The header is checked first, because a wrongly guessed encoding shows here before it can
    // confuse the row comparison.
    ASSERT_EQ(names(), (QStringList{u"Name"_s, u"Email"_s}));
    const ImportOutcome outcome = import(1, {0});
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.rows(), GetParam().rows);
    EXPECT_EQ(outcome.notes, GetParam().notes);
}

QByteArray utf16WithoutMark(const QString &text, QStringConverter::Encoding encoding)
{
    // The default flags write no byte-order mark, so the panel has to recognize the encoding and
    // byte order from the text alone.
    QStringEncoder encode(encoding);
    return encode(text);
}

const QString accented = u"Name,Email\r\nM\u00fcller,m@example.org\r\n\u0130nce,i@example.org\r\n"_s;

INSTANTIATE_TEST_SUITE_P(
    Table, CsvShapes,
    testing::Values(
        ShapeCase{"one_bad_byte_in_utf8",
                  "Name,Email\nM\xC3\xBCller,m@example.org\nZ\xFCrich,z@example.org\n\xC4\xB0nce,i@example.org\n",
                  {{u"m@example.org"_s, u"M\u00fcller"_s},
                   {u"z@example.org"_s, u"Z\ufffdrich"_s},
                   {u"i@example.org"_s, u"\u0130nce"_s}},
                  {u"1 bytes of the file are not UTF-8 (lines 3); they were replaced by a substitute character and "
                   "the file was read as UTF-8. If values look wrong, save the file as UTF-8 again."_s}},
        ShapeCase{"windows_1252_stays",
                  "Name,Email\nM\xFCller,m@example.org\nZ\xFCrich,z@example.org\n",
                  {{u"m@example.org"_s, u"M\u00fcller"_s}, {u"z@example.org"_s, u"Z\u00fcrich"_s}},
                  {}},
        ShapeCase{"utf16_le_without_mark",
                  utf16WithoutMark(accented, QStringConverter::Utf16LE),
                  {{u"m@example.org"_s, u"M\u00fcller"_s}, {u"i@example.org"_s, u"\u0130nce"_s}},
                  {}},
        ShapeCase{"utf16_be_without_mark",
                  utf16WithoutMark(accented, QStringConverter::Utf16BE),
                  {{u"m@example.org"_s, u"M\u00fcller"_s}, {u"i@example.org"_s, u"\u0130nce"_s}},
                  {}},
        ShapeCase{"stray_quote_never_closed",
                  "Name,Email\nAnn,a@example.org\n\"Bob,b@example.org\nCem,c@example.org\n",
                  {{u"a@example.org"_s, u"Ann"_s}, {u"b@example.org"_s, u"\"Bob"_s}, {u"c@example.org"_s, u"Cem"_s}},
                  {u"Line 3: a quotation mark opens a value that is never closed; the line is read with that "
                   "quotation mark as plain text."_s}},
        ShapeCase{"stray_quote_closed_lines_later",
                  "Name,Email\n\"Bob,b@example.org\nCem,c@example.org\n\"Dag\",d@example.org\n",
                  {{u"b@example.org"_s, u"\"Bob"_s}, {u"c@example.org"_s, u"Cem"_s}, {u"d@example.org"_s, u"Dag"_s}},
                  {u"Line 2: a quotation mark opens a value that is never closed; the line is read with that "
                   "quotation mark as plain text."_s}},
        ShapeCase{"quoted_line_break_is_no_stray_quote",
                  "Name,Email\n\"Bob\nBuilder\",b@example.org\n",
                  {{u"b@example.org"_s, u"Bob\nBuilder"_s}},
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Skipped records and files that are too large ----------------------------------------

TEST_F(CsvPanelTest, ReportsEveryRecordItLeavesOutWithTheLineItStartsOn)
{
    ASSERT_TRUE(m_panel
                    .browse(writeFile(u"skips.csv"_s,
                                      "Email,Note\r\n"
                                      "a@example.org,ok\r\n"
                                      ",no address\r\n"
                                      "\"\"\r\n"
                                      "\r\n"
                                      "not an address,x\r\n"
                                      "b@example.org,\"two\r\nlines\"\r\n"
                                      "\" c@example.org\" ,x\r\n"
                                      "d@example\r\n"))
                    .ok());
    const ImportOutcome outcome = import(0, {1});
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    // The empty line 5 is no record; the quoted address on line 9 is listed without its blanks.
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"a@example.org"_s, u"ok"_s},
                                  {u"b@example.org"_s, u"two\r\nlines"_s},
                                  {u"c@example.org"_s, u"x"_s}}));
    EXPECT_EQ(outcome.imported, 3);
    // An empty address is listed without text and an invalid one with the text found, so that a
    // user can look it up in the file.
    EXPECT_EQ(outcome.skipped.listed,
              (QList<SkippedRow>{{3, u""_s, SkipReason::EmptyAddress},
                                 {4, u""_s, SkipReason::EmptyAddress},
                                 {6, u"not an address"_s, SkipReason::InvalidAddress},
                                 {10, u"d@example"_s, SkipReason::InvalidAddress}}));
    EXPECT_EQ(outcome.skipped.emptyAddress, 2);
    EXPECT_EQ(outcome.skipped.invalidAddress, 2);
}

// The count and the list are separate: all 1500 bad lines are counted, but the stored entries stop
// at maxListedSkips, which keeps the report small for a file with the wrong column chosen.
TEST_F(CsvPanelTest, KeepsOneByOneOnlyTheFirstThousandSkippedRecordsButCountsThemAll)
{
    QByteArray lines = "Email\n";
    for (int i = 0; i < 1500; ++i)
        lines += "bad" + QByteArray::number(i) + "\n";
    ASSERT_TRUE(m_panel.browse(writeFile(u"bad.csv"_s, lines)).ok());
    const ImportOutcome outcome = import(0, {});
    EXPECT_EQ(outcome.skipped.invalidAddress, 1500);
    EXPECT_EQ(outcome.skipped.listed.size(), SkippedRows::maxListedSkips);
}

// Every file here has a short, valid header, so the limit can be met only while its records are
// read.
struct TooLargeCase {
    const char *name;
    QByteArray file;
    const char *message;
    friend void PrintTo(const TooLargeCase &c, std::ostream *os) { *os << c.name; }
};

class CsvTooLarge : public CsvPanelTest, public testing::WithParamInterface<TooLargeCase>
{};

TEST_P(CsvTooLarge, IsRefusedWithTheLineThatIsAtFault)
{
    const QString path = writeFile(u"large.csv"_s, GetParam().file);
    // Browse must succeed, since it has only the header to show; the refusal belongs to the import
    // and names the line where the record begins.
    ASSERT_TRUE(m_panel.browse(path).ok());
    const ImportOutcome outcome = import(0, {1});
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_TRUE(outcome.error.contains(path)) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(GetParam().message))) << outcome.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvTooLarge,
    testing::Values(
        TooLargeCase{"value_over_64_kb", "Email,Note\na@example.org,ok\nb@example.org," + QByteArray(65537, 'x') + "\n",
                     "record that begins on line 3 is longer than 65536"},
        TooLargeCase{"record_over_1_mb",
                     "Email,Note\na@example.org" + QByteArray(",\"" + QByteArray(60000, 'x') + "\n\"").repeated(20),
                     "record that begins on line 2 is longer than 1048576"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CsvPanelTest, BrowseRefusesAFileWhoseFirstLineIsLongerThanOneMegabyte)
{
    // Two megabytes with no line end make one endless header. Here browse itself has to refuse, as
    // it would otherwise hold all of it as the header line.
    const mm::Result<void> browsed = m_panel.browse(
        writeFile(u"huge.csv"_s, QByteArray(qsizetype{2} * 1024 * 1024, 'x')));
    ASSERT_FALSE(browsed.ok());
    EXPECT_TRUE(browsed.error().contains(u"line 1 is longer than 1048576 characters"_s))
        << browsed.error().toStdString();
}

// --- The steps every import shares, shown with the text source -----------------------------

class CommonImportSteps : public CsvPanelTest
{
protected:
    // Leaves a list of three rows with the first and last checked, and keeps a copy of the rows.
    // The checks are set after the import, because an import clears them.
    void SetUp() override
    {
        m_path = writeFile(u"list.csv"_s, "Email,Name\na@example.org,A\nb@example.org,B\nc@example.org,C\n");
        ASSERT_TRUE(m_panel.browse(m_path).ok());
        ASSERT_EQ(import(0, {1}).status, ImportStatus::Imported);
        tick({0, 2});
        ASSERT_EQ(m_list.CheckIt(), 2);
        m_before = m_list.rows();
    }

    // Compares the checks as well as the rows: filling the list again with equal rows would pass
    // the row comparison but lose the checks.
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
    // The selection is valid, so the missing address field alone has to stop the import, with a
    // status of its own and not as a failed read.
    EXPECT_EQ(import(-1, {0, 1}).status, ImportStatus::NoEmailField);
    expectListAndChecksKept();
}

// The same file is imported with fewer fields, so headers, rows and checks all have to be new;
// nothing of the Name column may remain.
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
    // The file disappears between browse and import, which shows that the import reads it again
    // instead of using what browse saw.
    ASSERT_TRUE(QFile::remove(m_path));
    const ImportOutcome outcome = import(0, {1});
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_TRUE(outcome.error.contains(m_path)) << outcome.error.toStdString();
    expectListAndChecksKept();
}

TEST_F(CommonImportSteps, MoreRowsThanASixteenBitCountAreRefused)
{
    QByteArray many = "Email\n";
    // The loop includes maxRows, so it writes one valid address too many. Browsing the new file
    // changes the panel only; the list must keep its old rows when the import is refused.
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
    // Exactly maxRows addresses, the counterpart of the test above: this number must still be
    // accepted.
    for (int i = 0; i < maxRows; ++i)
        many += "user" + QByteArray::number(i) + "@example.org\n";
    ASSERT_TRUE(m_panel.browse(writeFile(u"many.csv"_s, many)).ok());
    ASSERT_EQ(import(0, {}).status, ImportStatus::Imported);
    m_list.checkAll();
    // The number of checked rows must reach the full size too, not only the number of rows.
    EXPECT_EQ(m_list.CheckIt(), maxRows);
}

TEST_F(CsvPanelTest, AStrayQuoteInALongFileLosesOnlyItsOwnLine)
{
    // The quotation mark before Bob is never closed, so searching for its end runs through the
    // whole file. Each later line must still become its own row.
    QByteArray lines = "Name,Email\n\"Bob,bob@example.org\n";
    for (int i = 0; i < 4000; ++i)
        lines += "Person " + QByteArray::number(i) + ",p" + QByteArray::number(i) + "@example.org\n";
    ASSERT_TRUE(m_panel.browse(writeFile(u"long.csv"_s, lines)).ok());
    const ImportOutcome outcome = import(1, {0});
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    // Bob's line and the 4000 that follow. His row is kept too, with the quotation mark as part of
    // the name.
    EXPECT_EQ(outcome.imported, 4001);
    EXPECT_EQ(m_list.rows().first(), (QStringList{u"bob@example.org"_s, u"\"Bob"_s}));
    EXPECT_EQ(m_list.rows().last(), (QStringList{u"p3999@example.org"_s, u"Person 3999"_s}));
    // One note for one quotation mark; the lines after it must not add notes of their own.
    ASSERT_EQ(outcome.notes.size(), 1);
    EXPECT_TRUE(outcome.notes.first().startsWith(u"Line 2: "_s)) << outcome.notes.first().toStdString();
}

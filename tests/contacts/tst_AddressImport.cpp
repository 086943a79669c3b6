/*
 * Imports text files with one address per line and checks what that leaves in the contact lists.
 * An import adds a node to the tree and a list with the next free number, turns valid lines into
 * rows and logs the others with file and line. If invalid addresses were met it returns a report,
 * which sets their count back to zero; an import that fails gives no report and leaves the count
 * standing. The tests write a file, import it and then compare tree, rows, log and count.
 */
#include "ContactFixture.h"
#include "contacts/AddressImport.h"

using contacts::ImportAddressFile;

class AddressImportTest : public ContactFixture
{
protected:
    // Returns the full path because the log records name it as the source. The file is closed on
    // return, before the import opens it.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Works on the fixture's own lists and log, so nodes(), addresses() and logEntries() show its
    // effect.
    contacts::ImportedList import(const QString &path) { return ImportAddressFile(lists, path, m_log.path()); }

    // The expected report, built from the language texts rather than spelled out, so a change of
    // wording does not break the tests. The path has to be that of the log given to import().
    QString report(int invalidCount) const
    {
        return language::LangText(language::Text::InvalidAddressesSkipped, m_log.path()) + u"\r\n"_s
            + language::LangText(language::Text::InvalidAddressCount, QString::number(invalidCount));
    }
};

TEST_F(AddressImportTest, ValidLinesBecomeRowsAndInvalidOnesAreLoggedWithTheirLine)
{
    load(u"No"_s);   // list 1: the empty default contacts folder
    const QString path = writeFile(u"list.txt"_s,
                                   "a@example.org\r\nb@example.org\r\n\r\nc@example.org\r\nnot an address\r\n");

    const contacts::ImportedList imported = import(path);

    EXPECT_EQ(imported.list, 2);
    EXPECT_EQ(nodes(), (QStringList{u"xyz 1 Contacts"_s, u"xyz 2 list.txt"_s}));
    EXPECT_EQ(addresses(2), (QStringList{u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s}));
    // Empty lines give neither a row nor a record but still count: the blank line is the third, so
    // the bad one is number 5.
    EXPECT_EQ(logEntries(), QStringList{u"not an address | "_s + path + u" Line: 5"_s});
    EXPECT_EQ(imported.report, report(1));
    // The report has told of the invalid address, so count and flag start afresh for the next one.
    EXPECT_EQ(lists.InvalidCount(), 0);
    EXPECT_FALSE(lists.InvalidLogged());
    EXPECT_EQ(lists.checkCount().CheckCount(), 0);
    EXPECT_EQ(lists.ActiveFolder(), 1);   // the dialog brings the new list to the front after the report
    const contacts::ContactListModel &list = lists.list(2);
    for (int row = 0; row < list.rowCount(); ++row) {
        EXPECT_FALSE(list.row(row).checked);
        // Column 0 holds the address and column 1 the name, which a bare address does not have.
        EXPECT_EQ(list.row(row).columns[1], QString());
    }
}

TEST_F(AddressImportTest, LinesAreTrimmedAndRepeatedAddressesKept)
{
    const QString path = writeFile(u"list.txt"_s, "  a@example.org  \r\na@example.org\r\n   \r\n\ttab@example.org\r\n");

    const contacts::ImportedList imported = import(path);

    EXPECT_EQ(addresses(imported.list), (QStringList{u"a@example.org"_s, u"a@example.org"_s}));
    EXPECT_EQ(logEntries(), QStringList{u"\ttab@example.org | "_s + path + u" Line: 4"_s});
}

TEST_F(AddressImportTest, AnEmptyFileGivesANodeWithAnEmptyList)
{
    const contacts::ImportedList imported = import(writeFile(u"empty.txt"_s, {}));

    // Without load() there is no contacts folder in the tree, so the imported file gets number 1.
    EXPECT_EQ(nodes(), QStringList{u"xyz 1 empty.txt"_s});
    EXPECT_EQ(lists.list(imported.list).rowCount(), 0);
    EXPECT_EQ(logEntries(), QStringList());
    EXPECT_EQ(imported.report, std::nullopt);
}

struct LineEndCase {
    const char *name;
    QByteArray bytes;
    friend void PrintTo(const LineEndCase &c, std::ostream *os) { *os << c.name; }
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LineEnds : public AddressImportTest, public testing::WithParamInterface<LineEndCase>
{};

TEST_P(LineEnds, EndALine)
{
    const contacts::ImportedList imported = import(writeFile(u"list.txt"_s, GetParam().bytes));
    EXPECT_EQ(addresses(imported.list), (QStringList{u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s}));
    EXPECT_EQ(logEntries(), QStringList());
}

// The "cr" and "mixed_without_final_end" cases also show that a last line without a line end is
// still read.
INSTANTIATE_TEST_SUITE_P(Table, LineEnds,
                         testing::Values(LineEndCase{"cr_lf", "a@example.org\r\nb@example.org\r\nc@example.org\r\n"},
                                         LineEndCase{"lf", "a@example.org\nb@example.org\nc@example.org\n"},
                                         LineEndCase{"cr", "a@example.org\rb@example.org\rc@example.org"},
                                         LineEndCase{"mixed_without_final_end",
                                                     "a@example.org\nb@example.org\r\nc@example.org"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AddressImportTest, NamedLinesAsMailProgramsCopyThemKeepTheName)
{
    // A quoted name may hold a comma and escaped quotes, which lose their backslashes. An address
    // in angle brackets without a name gives an empty name, and for an invalid one the whole line
    // is logged, name included.
    const QString path = writeFile(u"named.txt"_s,
                                   "Ann Smith <ann@example.org>\r\n"
                                   "\"Smith, Bob \\\"Jr\\\"\" <bob@example.org>\r\n"
                                   "  <cem@example.org>  \r\n"
                                   "Dag <not an address>\r\n");

    const contacts::ImportedList imported = import(path);

    EXPECT_EQ(addresses(imported.list),
              (QStringList{u"ann@example.org"_s, u"bob@example.org"_s, u"cem@example.org"_s}));
    const contacts::ContactListModel &list = lists.list(imported.list);
    EXPECT_EQ(list.row(0).columns[1], u"Ann Smith"_s);   // Name
    EXPECT_EQ(list.row(0).columns[5], u"Ann Smith"_s);   // Full Name
    EXPECT_EQ(list.row(1).columns[1], u"Smith, Bob \"Jr\""_s);
    EXPECT_EQ(list.row(2).columns[1], QString());
    EXPECT_EQ(logEntries(), QStringList{u"Dag <not an address> | "_s + path + u" Line: 4"_s});
}

// The second line of each file is no address on purpose: it ends up in the log, where the test can
// see how its characters were decoded.
struct EncodingCase {
    const char *name;
    QByteArray bytes;
    QString loggedLine;
    friend void PrintTo(const EncodingCase &c, std::ostream *os) { *os << c.name; }
};

class Encodings : public AddressImportTest, public testing::WithParamInterface<EncodingCase>
{};

TEST_P(Encodings, AreReadAsUtf8ElseWindows1252)
{
    const QString path = writeFile(u"list.txt"_s, GetParam().bytes);
    const contacts::ImportedList imported = import(path);

    EXPECT_EQ(addresses(imported.list), QStringList{u"first@example.org"_s});
    EXPECT_EQ(logEntries(), QStringList{GetParam().loggedLine + u" | "_s + path + u" Line: 2"_s});
}

// A file that does not read as UTF-8 is taken as Windows-1252, but one bad byte among valid UTF-8
// becomes U+FFFD and the rest stays UTF-8. The byte order mark must not become part of the first
// address. Its literal is split before "first" because the f would otherwise be read as one more
// hex digit of \xBF.
INSTANTIATE_TEST_SUITE_P(Table, Encodings,
                         testing::Values(EncodingCase{"windows_1252",
                                                      "first@example.org\r\nM\xFC"
                                                      "ller \x80 \x93quoted\x94\r\n",
                                                      u"M\u00fcller \u20ac \u201cquoted\u201d"_s},
                                         EncodingCase{"utf8", "first@example.org\r\nM\xC3\xBCller \xE2\x82\xAC\r\n",
                                                      u"M\u00fcller \u20ac"_s},
                                         EncodingCase{"utf8_with_one_bad_byte",
                                                      "first@example.org\r\nM\xC3\xBCller Z\xFCrich \xE2\x82\xAC\r\n",
                                                      u"M\u00fcller Z\ufffdrich \u20ac"_s},
                                         EncodingCase{"utf8_with_byte_order_mark",
                                                      "\xEF\xBB\xBF"
                                                      "first@example.org\r\nJos\xC3\xA9\r\n",
                                                      u"Jos\u00e9"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AddressImportTest, APathWithoutAFolderNamesTheNodeInFull)
{
    writeFile(u"plain.txt"_s, "a@example.org\r\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const contacts::ImportedList imported = import(u"plain.txt"_s);
    // The current folder belongs to the whole process, so it is put back before the checks and the
    // tests that follow.
    QDir::setCurrent(previous);

    EXPECT_EQ(nodes(), QStringList{u"xyz 1 plain.txt"_s});
    EXPECT_EQ(addresses(imported.list), QStringList{u"a@example.org"_s});
}

TEST_F(AddressImportTest, TheSameFileTwiceGivesTwoNodesAndTwoLists)
{
    load(u"No"_s);
    const QString path = writeFile(u"list.txt"_s, "a@example.org\r\n");

    EXPECT_EQ(import(path).list, 2);
    // Files are not compared with earlier imports: the second one gets its own node, list and
    // rows.
    EXPECT_EQ(import(path).list, 3);
    EXPECT_EQ(nodes(), (QStringList{u"xyz 1 Contacts"_s, u"xyz 2 list.txt"_s, u"xyz 3 list.txt"_s}));
    EXPECT_EQ(addresses(2), addresses(3));
}

TEST_F(AddressImportTest, TheReportCountsInvalidAddressesMetEarlierWithoutAReport)
{
    writeCards(u"Friends"_s, u"c.vcf"_s, {vcard({u"cy@@bad"_s, u"Cy"_s, u"Worse"_s, {}})});
    load(u"No"_s);   // counted, not logged: no report at start-up
    ASSERT_EQ(lists.InvalidCount(), 1);
    ASSERT_FALSE(lists.InvalidLogged());

    const contacts::ImportedList imported = import(writeFile(u"list.txt"_s, "bad line\r\n"));

    // One invalid address from the contact card and one from the file make 2.
    EXPECT_EQ(imported.report, report(2));
    EXPECT_EQ(lists.InvalidCount(), 0);
}

TEST_F(AddressImportTest, AFileThatCannotBeOpenedFailsAfterTheNodeIsAdded)
{
    // Stands for an invalid address met before the import: the first call raises the count, the
    // second sets the logged flag.
    lists.countInvalidAddress();
    lists.LogInvalidAddress(u"earlier"_s, u"somewhere"_s);

    EXPECT_THROW(import(m_dir.filePath(u"missing.txt"_s)), mm::Error);

    // The node is added before the file is opened and is not taken back when opening fails.
    EXPECT_EQ(nodes(), QStringList{u"xyz 1 missing.txt"_s});
    EXPECT_EQ(lists.list(1).rowCount(), 0);
    EXPECT_EQ(lists.InvalidCount(), 1);   // kept for the next report
    EXPECT_TRUE(lists.InvalidLogged());
}

TEST_F(AddressImportTest, AFailureHalfWayKeepsWhatWasAdded)
{
    // Line 32768 is beyond the 16-bit line numbers.
    QByteArray bytes = "bad line\r\n";
    // Adds 32767 valid lines, numbered 2 to 32768, after the bad first one. The largest 16-bit
    // number is 32767, so the import throws at the last line.
    for (int line = 2; line <= 32768; ++line)
        bytes += "a" + QByteArray::number(line) + "@example.org\r\n";
    const QString path = writeFile(u"big.txt"_s, bytes);

    EXPECT_THROW(import(path), mm::Error);

    EXPECT_EQ(lists.list(1).rowCount(), 32766);
    EXPECT_EQ(logEntries(), QStringList{u"bad line | "_s + path + u" Line: 1"_s});
    EXPECT_EQ(lists.InvalidCount(), 1);   // no report after a failure
    EXPECT_TRUE(lists.InvalidLogged());
}

TEST_F(AddressImportTest, AFailingLogEndsTheImport)
{
    // A list of its own, because the fixture's lists write to a log that works.
    contacts::ContactLists failingLog([](const QString &, const QString &) { throw mm::Error(u"disk full"_s); });
    const QString path = writeFile(u"list.txt"_s, "a@example.org\r\nbad\r\nb@example.org\r\n");

    EXPECT_THROW(ImportAddressFile(failingLog, path, m_log.path()), mm::Error);

    // The first address was added before "bad" reached the log; the exception ends the import, so
    // the third line is not read. The address that could not be logged is not counted either.
    EXPECT_EQ(failingLog.list(1).rowCount(), 1);
    EXPECT_EQ(failingLog.InvalidCount(), 0);
}

TEST_F(AddressImportTest, TheFileDialogFilterListsTextFilesFirst)
{
    // Descriptions and patterns alternate, separated by bars, and the first pair is the one for
    // text files. This is not the form with double semicolons that QFileDialog takes.
    EXPECT_EQ(contacts::addressFileFilter(), u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*"_s);
}

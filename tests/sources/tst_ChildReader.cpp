/*
 * Runs the workbook and database readers through the helper program and checks that results,
 * messages and even a crash come back as ordinary return values. The fixture points the program
 * folder at the build, so the readers made by makeWorkbookReader and makeDatabaseReader find their
 * helper. Most tests drive a TablePanel through browse, chooseTable and import; the language and
 * missing-helper tests call ChildReader directly. A table of damaged files then requires browse to
 * fail with a message that names the path.
 */
#include "SourcesFixture.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"
#include "sources/ChildReader.h"
#include "sources/TablePanel.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <functional>

using namespace sources;

// The readers the dialog uses: the helper program from the program folder of this build.
class ThroughTheHelper : public SourcesTest
{
protected:
    // The folder must be set before a test makes its reader, and it is shared by the whole
    // program, so TearDown clears it again for later tests.
    void SetUp() override { language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR)); }
    void TearDown() override { language::setProgramFolder({}); }
};

TEST_F(ThroughTheHelper, ReadsAWorkbook)
{
    TablePanel panel(makeWorkbookReader());
    ASSERT_TRUE(panel.browse(fixture("header-gap.xls")).ok());
    EXPECT_EQ(panel.tables(), QStringList{u"Gaps"_s});
    ASSERT_TRUE(panel.chooseTable(u"Gaps"_s).ok());
    // The second number is the column in the sheet; columns 1 and 3 are not listed, so positions
    // have gaps.
    EXPECT_EQ(panel.fields(),
              (QList<Field>{{u"Email"_s, 0}, {u"Name"_s, 2}, {u"2024"_s, 4}, {u"City"_s, 5}}));   // names trimmed
    // The import counts in the field list, not in sheet columns: 1 means Name in column 2 and 3
    // means City in column 5.
    const ImportOutcome outcome = panel.import({0, {3, 1}}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org"_s, u"Ann"_s, u"Oslo"_s}}));
}

TEST_F(ThroughTheHelper, ReadsTheTrimmedAddressOfAWorkbookAndTheRowsBelowBlankAddresses)
{
    TablePanel panel(makeWorkbookReader());
    ASSERT_TRUE(panel.browse(fixture("contacts.xls")).ok());
    ASSERT_TRUE(panel.chooseTable(u"Contacts"_s).ok());
    ASSERT_EQ(panel.import({0, {}}, m_list).status, ImportStatus::Imported);
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"ann@example.org"_s}, {u"bob@example.org"_s}, {u"cem@example.org"_s}}));

    // The same panel browses a second file, so the tables and the choice of the first must give
    // way to the new ones.
    ASSERT_TRUE(panel.browse(fixture("stop-rule.xls")).ok());
    ASSERT_TRUE(panel.chooseTable(u"Blank rows"_s).ok());
    const ImportOutcome outcome = panel.import({0, {}}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported);
    // Rows with a blank address are counted and passed over; they do not end the read, so the
    // addresses below them still arrive.
    EXPECT_EQ(m_list.rowCount(), 4);
    EXPECT_EQ(outcome.skipped.emptyAddress, 3);
}

TEST_F(ThroughTheHelper, ReadsAnAccessDatabase)
{
    TablePanel panel(makeDatabaseReader());
    ASSERT_TRUE(panel.browse(fixture("Monitor.mdb")).ok());
    EXPECT_EQ(panel.tables(), QStringList{u"Monitor_Authenticate"_s});
    ASSERT_TRUE(panel.chooseTable(u"Monitor_Authenticate"_s).ok());
    ASSERT_EQ(panel.fields().size(), 12);
    // Field 4 is EMail_Address, 3 is LineSpeed and 11, the last of the twelve, is Comment.
    const ImportOutcome outcome = panel.import({4, {3, 11}}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.headers(), (QStringList{u"EMail_Address"_s, u"LineSpeed"_s, u"Comment"_s}));
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"nobody@sunnyline.co.za"_s, u"33600"_s,
                                   u"Example Circuit Added For Monitor Example To Potential New Clients"_s}}));
}

TEST_F(ThroughTheHelper, ARowReadThatCrashesLibmdbIsAMessage)
{
    // Monitor.mdb with six bytes of a table definition page zeroed and MSysRelationships renamed
    // so that it is listed: libmdb 1.0.0 follows a null pointer when it walks that table's rows
    // (found by fuzzing).
    QFile original(fixture("Monitor.mdb"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    // Guards the fixed offsets below: if the fixture changes, the test stops here instead of
    // damaging unrelated bytes. The length 8 is given because the literal contains zero bytes.
    ASSERT_EQ(bytes.mid(60794, 8), QByteArray("M\0S\0y\0s\0", 8));   // the catalog name, UTF-16
    bytes.replace(24640, 6, QByteArray(6, '\0'));
    // Offset 60800 is six bytes into the name checked above, which is its fourth UTF-16 letter.
    // Turning that s into a brace makes the name MSy{Relationships, which the MSys filter no
    // longer hides.
    bytes[60800] = '{';
    const QString path = writeFile(u"damaged.mdb"_s, bytes);

    TablePanel panel(makeDatabaseReader());
    // Listing tables and fields still works on the damaged file; the failure belongs to the row
    // read alone.
    ASSERT_TRUE(panel.browse(path).ok());
    ASSERT_TRUE(panel.tables().contains(u"MSy{Relationships"_s));
    ASSERT_TRUE(panel.chooseTable(u"MSy{Relationships"_s).ok());
    ASSERT_FALSE(panel.fields().isEmpty());
    // Gives the list a known row, so the end of the test can show that a helper crash during the
    // import leaves it untouched.
    m_list.replace({u"Email"_s}, {{u"kept@example.org"_s}});
    const ImportOutcome outcome = panel.import({0, {}}, m_list);
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_TRUE(outcome.error.contains(path)) << outcome.error.toStdString();
    EXPECT_EQ(m_list.rows(), QList<QStringList>{QStringList{u"kept@example.org"_s}});
}

// The helper loads no language of its own: its messages come in the language the add-in shows.
TEST_F(ThroughTheHelper, SpeaksTheLanguageTheAddInShows)
{
    // The language is shared by the whole program. The guard restores English even when an ASSERT
    // leaves the test early; other tests compare English messages.
    const auto english = qScopeGuard([] { language::LoadLanguageFile(u"ENGLISH"_s); });
    language::LoadLanguageFile(u"GERMAN"_s);
    // ChildReader is used without a panel so that a sheet name that was never listed can be asked
    // for directly.
    const ChildReader workbooks(protocol::FileKind::Workbook, readerHelperPath());
    const QString book = fixture("contacts.xls");
    const mm::Result<QList<Field>> sheet = workbooks.fields(book, u"Nope"_s);
    ASSERT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.error(),
              u"Die Arbeitsmappe "_s + QDir::toNativeSeparators(book)
                  + QString::fromUtf8(" enthält kein Tabellenblatt namens „Nope“."));
    // The first four bytes are the signature of a ZIP entry, so the file looks like an xlsx
    // package at its start but cannot be unpacked. The message must give that reason.
    const QString notZip = writeFile(u"not-a-zip.xlsx"_s, "PK\x03\x04 and then nothing of a zip");
    const mm::Result<QStringList> tables = workbooks.tables(notZip);
    ASSERT_FALSE(tables.ok());
    EXPECT_TRUE(tables.error().startsWith(u"Die Datei "_s + QDir::toNativeSeparators(notZip) + u" ist weder"_s))
        << tables.error().toStdString();
    EXPECT_TRUE(tables.error().endsWith(u"(es ist kein lesbares ZIP-Paket)."_s)) << tables.error().toStdString();

    language::LoadLanguageFile(u"TURKISH"_s);
    const ChildReader databases(protocol::FileKind::Database, readerHelperPath());
    const mm::Result<QList<Field>> table = databases.fields(fixture("Monitor.mdb"), u"Nope"_s);
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error(), fixture("Monitor.mdb") + QString::fromUtf8(" veritabanında \"Nope\" tablosu yok."));
}

TEST_F(ThroughTheHelper, AMissingHelperIsAMessage)
{
    // The workbook itself is a good one, so the only thing that can fail is starting the helper.
    const ChildReader reader(protocol::FileKind::Workbook, m_dir.filePath(u"no-such-helper"_s));
    const mm::Result<QStringList> tables = reader.tables(fixture("contacts.xls"));
    ASSERT_FALSE(tables.ok());
    EXPECT_TRUE(tables.error().contains(u"could not be started"_s)) << tables.error().toStdString();
}

// --- Files the libraries cannot read -----------------------------------------------------------

struct DamagedFileCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    protocol::FileKind kind;
    const char *basis;   // a fixture the bytes are made from, or none
    // Receives the whole basis file, or an empty array when there is no basis, and returns the
    // bytes to be written.
    std::function<QByteArray(const QByteArray &)> damage;
    friend void PrintTo(const DamagedFileCase &c, std::ostream *os) { *os << c.name; }
};

class DamagedFile : public ThroughTheHelper, public testing::WithParamInterface<DamagedFileCase>
{
protected:
    QString makeFile()
    {
        const DamagedFileCase &c = GetParam();
        QByteArray basis;
        if (c.basis) {
            QFile file(fixture(c.basis));
            // EXPECT is used because ASSERT can only stand in a function that returns void.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            basis = file.readAll();
        }
        return writeFile(u"bad"_s, c.damage(basis));
    }
};

TEST_P(DamagedFile, GivesAClearMessageAndNeverEndsTheProgram)
{
    const QString path = makeFile();
    TablePanel panel(GetParam().kind == protocol::FileKind::Workbook ? makeWorkbookReader() : makeDatabaseReader());
    // The failure has to come from browse itself, before any table is chosen, and must leave no
    // tables listed.
    const mm::Result<void> browsed = panel.browse(path);
    ASSERT_FALSE(browsed.ok());
    EXPECT_TRUE(browsed.error().contains(path)) << browsed.error().toStdString();
    EXPECT_TRUE(panel.tables().isEmpty());
}

QByteArray randomBytes(const QByteArray &)
{
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(20240301);
    QByteArray bytes(qsizetype{64} * 1024, Qt::Uninitialized);
    // Fills 65536 / 4 = 16384 whole words. The size must stay a multiple of four, or the last
    // bytes would be left uninitialized.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

QByteArray firstBytes(const QByteArray &bytes, qsizetype count)
{
    return bytes.left(count);
}

// FreeXL 1.0.6 reads outside its buffers on an RK record whose type and length bytes are
// broken, and the process ends with a segmentation fault (found by fuzzing).
QByteArray brokenRkRecord(const QByteArray &basis)
{
    // Works on a copy. The offsets fit stop-rule.xls only, and the basis must be longer than 5273
    // bytes for them to be valid.
    QByteArray bytes = basis;
    bytes[5271] = 0;
    bytes[5273] = 126;
    return bytes;
}

// Both kinds get an empty file, plain text, random bytes and a real file cut short; the workbook
// kind also gets the record that makes the library crash.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFile,
    testing::Values(
        DamagedFileCase{"workbook_empty", protocol::FileKind::Workbook, nullptr,
                        [](const QByteArray &) { return QByteArray(""); }},
        DamagedFileCase{"workbook_text", protocol::FileKind::Workbook, nullptr,
                        [](const QByteArray &) { return QByteArray("Email,Name\r\nann@example.org,Ann\r\n"); }},
        DamagedFileCase{"workbook_random_bytes", protocol::FileKind::Workbook, nullptr, randomBytes},
        DamagedFileCase{"workbook_truncated", protocol::FileKind::Workbook, "contacts.xls",
                        [](const QByteArray &b) { return firstBytes(b, 3000); }},
        DamagedFileCase{"workbook_that_crashes_freexl", protocol::FileKind::Workbook, "stop-rule.xls", brokenRkRecord},
        DamagedFileCase{"database_empty", protocol::FileKind::Database, nullptr,
                        [](const QByteArray &) { return QByteArray(""); }},
        DamagedFileCase{"database_text", protocol::FileKind::Database, nullptr,
                        [](const QByteArray &) { return QByteArray("Standard Jet DB\r\n"); }},
        DamagedFileCase{"database_random_bytes", protocol::FileKind::Database, nullptr, randomBytes},
        DamagedFileCase{"database_truncated", protocol::FileKind::Database, "Monitor.mdb",
                        [](const QByteArray &b) { return firstBytes(b, 6000); }}),
    [](const auto &info) { return std::string(info.param.name); });

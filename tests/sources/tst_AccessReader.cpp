/*
 * Checks how AccessReader and TablePanel list tables and fields and import rows, first against a
 * database held in memory and then against a real Monitor.mdb read through libmdb. The reader is
 * given a function that opens a path, so the first fixture can hand it a FakeDatabase and note
 * each path asked for. Control runs from browse to chooseTable to import, and the rows end in
 * m_list. The fake keeps its contents in a FakeFile owned by the fixture, so a test can change the
 * tables after the panel has listed them.
 */
#include "SourcesFixture.h"
#include "sources/AccessReader.h"
#include "sources/LibMdbDatabase.h"
#include "sources/TablePanel.h"

#include <map>
#include <optional>

using namespace sources;

namespace {

using Value = std::optional<QString>;
using Row = QList<Value>;

struct FakeTable {
    QStringList columns;
    QList<Row> rows;
};

// A database held in memory. It records the columns asked for by each read.
struct FakeFile {
    // Listed names need no entry in tables: a name found only here is listed, but asking for its
    // columns or rows gives an error.
    QStringList tableOrder;
    std::map<QString, FakeTable> tables;
    // One entry is added per read that finds its table, so a test sees both how often rows were
    // read and in which column order.
    QList<QStringList> columnsRead;
};

// Holds nothing but a reference to the FakeFile, so every instance the opener makes sees the same
// tables and adds to the same columnsRead.
class FakeDatabase final : public Database
{
public:
    explicit FakeDatabase(FakeFile &file) : m_file(file) {}

    QStringList tableNames() const override { return m_file.tableOrder; }

    mm::Result<QStringList> columnNames(const QString &table) const override
    {
        const auto found = m_file.tables.find(table);
        if (found == m_file.tables.end())
            return mm::ResultError{u"no table "_s + table};
        return found->second.columns;
    }

    mm::Result<void> readRows(const QString &table, const QStringList &columns, const RowSink &row) const override
    {
        const auto found = m_file.tables.find(table);
        if (found == m_file.tables.end())
            return mm::ResultError{u"no table "_s + table};
        m_file.columnsRead.append(columns);
        const FakeTable &t = found->second;
        for (const Row &stored : t.rows) {
            Row values;
            // Values follow the requested order, not the stored one: asking for Email, Name on a
            // table stored as Name, Email, City yields items 1 and 0. The names must match the
            // stored ones exactly, because indexOf gives -1 for an unknown column and at() needs a
            // valid index.
            for (const QString &column : columns)
                values.append(stored.at(t.columns.indexOf(column)));
            row(values);
        }
        return {};
    }

private:
    // Being a reference, it lets the const readRows append to columnsRead.
    FakeFile &m_file;
};

const QString someFile = u"/data/customers.mdb"_s;

}   // namespace

class AccessSource : public SourcesTest
{
protected:
    void SetUp() override
    {
        // The names probe the system table filter: MSysObjects and MSysACEs begin with MSys and
        // must go, msysLower differs in case and MSy is one letter short, so both stay. The blank
        // and bracket in the contact table's name must survive unchanged.
        m_file.tableOrder = {u"MSysObjects"_s, u"Contact list ]"_s, u"msysLower"_s, u"MSysACEs"_s, u"MSy"_s};
        m_file.tables[u"Contact list ]"_s] = FakeTable{{u"Name"_s, u"Email"_s, u"City"_s},
                                                       {
                                                           {u"Ann"_s, u"ann@example.org "_s, u"Oslo"_s},
                                                           {u"Null address"_s, std::nullopt, u"Bergen"_s},
                                                           {u"Empty address"_s, u""_s, u"Bergen"_s},
                                                           {u"Bad address"_s, u"not an address"_s, u"Bergen"_s},
                                                           {std::nullopt, u"bob@example.org"_s, std::nullopt},
                                                       }};
    }

    void openTable(const QString &table)
    {
        ASSERT_TRUE(m_panel.browse(someFile).ok());
        ASSERT_TRUE(m_panel.chooseTable(table).ok());
    }

    ImportOutcome import(int emailField, QList<int> selected)
    {
        return m_panel.import({emailField, std::move(selected)}, m_list);
    }

    // Declared before m_panel because the panel's opener uses it; members are destroyed in reverse
    // order, so the panel goes first.
    FakeFile m_file;
    QStringList m_opened;
    TablePanel m_panel{
        std::make_unique<AccessReader>([this](const QString &path) -> mm::Result<std::unique_ptr<Database>> {
            // Noted before the path is checked, so refused paths are recorded too and an empty
            // list proves that no open was tried.
            m_opened.append(path);
            if (path != someFile)
                return mm::ResultError{u"cannot open "_s + path};
            return std::unique_ptr<Database>(std::make_unique<FakeDatabase>(m_file));
        })};
};

TEST_F(AccessSource, ListsTheTablesNotBeginningWithMSysCaseSensitively)
{
    ASSERT_TRUE(m_panel.browse(someFile).ok());
    EXPECT_EQ(m_panel.tables(), (QStringList{u"Contact list ]"_s, u"msysLower"_s, u"MSy"_s}));
}

TEST_F(AccessSource, ListsTheFieldsInTableOrder)
{
    openTable(u"Contact list ]"_s);
    EXPECT_EQ(m_panel.fields(), (QList<Field>{{u"Name"_s, 0}, {u"Email"_s, 1}, {u"City"_s, 2}}));
}

TEST_F(AccessSource, ReadsTheEmailFieldFirstThenTheSelectedFieldsInListOrder)
{
    openTable(u"Contact list ]"_s);
    // Field 1 is the address and comes first; the selection {2, 0} is then taken in list order,
    // giving Name before City. Of the five stored rows only Ann's and Bob's have a valid address.
    const ImportOutcome outcome = import(1, {2, 0});
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_file.columnsRead, QList<QStringList>{(QStringList{u"Email"_s, u"Name"_s, u"City"_s})});
    EXPECT_EQ(m_list.headers(), (QStringList{u"Email"_s, u"Name"_s, u"City"_s}));
    // The stored trailing blank stays; Null merge values are empty; Null, empty and invalid
    // addresses are left out.
    EXPECT_EQ(m_list.rows(),
              (QList<QStringList>{{u"ann@example.org "_s, u"Ann"_s, u"Oslo"_s}, {u"bob@example.org"_s, u""_s, u""_s}}));
}

TEST_F(AccessSource, TheEmailFieldAlsoSelectedIsReadOnce)
{
    openTable(u"Contact list ]"_s);
    ASSERT_EQ(import(1, {1}).status, ImportStatus::Imported);
    EXPECT_EQ(m_file.columnsRead, QList<QStringList>{QStringList{u"Email"_s}});
    EXPECT_EQ(m_list.headers(), QStringList{u"Email"_s});
    EXPECT_EQ(m_list.rows(), (QList<QStringList>{{u"ann@example.org "_s}, {u"bob@example.org"_s}}));
}

// The path box shows the file that failed, while tables and fields of the earlier file must not
// remain beside it.
TEST_F(AccessSource, AFailedBrowseKeepsThePathAndEmptiesTheLists)
{
    openTable(u"Contact list ]"_s);
    const mm::Result<void> browsed = m_panel.browse(u"/data/gone.mdb"_s);
    EXPECT_FALSE(browsed.ok());
    EXPECT_EQ(m_panel.path(), u"/data/gone.mdb"_s);
    EXPECT_TRUE(m_panel.tables().isEmpty());
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

// With no path chosen, choosing a table counts as success and must not reach the opener.
TEST_F(AccessSource, PickingATableWithoutAFileDoesNothing)
{
    EXPECT_TRUE(m_panel.chooseTable(u"Contact list ]"_s).ok());
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(m_panel.fields().isEmpty());
}

TEST_F(AccessSource, ATableThatIsGoneFailsTheImportAndKeepsTheList)
{
    openTable(u"Contact list ]"_s);
    ASSERT_EQ(import(1, {}).status, ImportStatus::Imported);
    // The name was already chosen, so only the read can notice the loss. The two rows of the first
    // import must remain.
    m_file.tables.clear();
    const ImportOutcome outcome = import(1, {0});
    EXPECT_EQ(outcome.status, ImportStatus::Failed);
    EXPECT_EQ(m_list.rowCount(), 2);
}

TEST_F(AccessSource, ConnStrNamesTheFile)
{
    EXPECT_EQ(makeConnStr(u"/home/ann/My Data.mdb"_s),
              u"Driver={Microsoft Access Driver (*.mdb)}; DBQ=/home/ann/My Data.mdb"_s);
}

// --- A real Jet 4 database through libmdb, in this process ------------------------------------

class MonitorDatabase : public SourcesTest
{
protected:
    TablePanel m_panel{std::make_unique<AccessReader>(openLibMdb)};
};

const QStringList monitorFields = {
    u"ID"_s,         u"LineNumber"_s,  u"LinePassword"_s, u"LineSpeed"_s,   u"EMail_Address"_s, u"Graph_Day"_s,
    u"Graph_Week"_s, u"Graph_Month"_s, u"Graph_Year"_s,   u"Graph_EMail"_s, u"LastVisit"_s,     u"Comment"_s};

TEST_F(MonitorDatabase, ListsTheUserTableAndItsFieldsInOrder)
{
    ASSERT_TRUE(m_panel.browse(fixture("Monitor.mdb")).ok());
    EXPECT_EQ(m_panel.tables(), QStringList{u"Monitor_Authenticate"_s});
    ASSERT_TRUE(m_panel.chooseTable(u"Monitor_Authenticate"_s).ok());
    EXPECT_EQ(fieldNames(m_panel.fields()), monitorFields);
}

TEST_F(MonitorDatabase, ImportsNumbersDatesAndFlagsAsText)
{
    ASSERT_TRUE(m_panel.browse(fixture("Monitor.mdb")).ok());
    ASSERT_TRUE(m_panel.chooseTable(u"Monitor_Authenticate"_s).ok());
    // Indexes count into monitorFields: 4 is the address, and 10, 0, 3, 9 come out as 0, 3, 9, 10.
    // The 4 in the selection adds no second address column.
    const ImportOutcome outcome = m_panel.import({4, {10, 0, 3, 9, 4}}, m_list);
    ASSERT_EQ(outcome.status, ImportStatus::Imported) << outcome.error.toStdString();
    EXPECT_EQ(m_list.headers(),
              (QStringList{u"EMail_Address"_s, u"ID"_s, u"LineSpeed"_s, u"Graph_EMail"_s, u"LastVisit"_s}));
    EXPECT_EQ(
        m_list.rows(),
        (QList<QStringList>{{u"nobody@sunnyline.co.za"_s, u"1"_s, u"33600"_s, u"0"_s, u"2000-06-17 20:36:24"_s}}));
}

TEST_F(MonitorDatabase, NamesAreLookedUpAsNamesWithoutRegardToCase)
{
    const mm::Result<std::unique_ptr<Database>> database = openLibMdb(fixture("Monitor.mdb"));
    ASSERT_TRUE(database.ok()) << database.error().toStdString();
    EXPECT_EQ((*database)->columnNames(u"monitor_authenticate"_s).value(), monitorFields);
    // The bracket and the text after it belong to the name being looked up, so no table matches,
    // and the message repeats the whole name.
    const mm::Result<QStringList> odd = (*database)->columnNames(u"Monitor_Authenticate] WHERE 1=0 --"_s);
    ASSERT_FALSE(odd.ok());
    EXPECT_TRUE(odd.error().contains(u"Monitor_Authenticate] WHERE 1=0 --"_s));
    // The row callback does nothing because the unknown field must fail the read.
    const mm::Result<void> field = (*database)->readRows(u"Monitor_Authenticate"_s, {u"EMail_Address], [ID"_s},
                                                         [](const auto &) {});
    ASSERT_FALSE(field.ok());
    EXPECT_TRUE(field.error().contains(u"EMail_Address], [ID"_s));
}

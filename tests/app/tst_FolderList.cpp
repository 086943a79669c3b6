/*
 * Tests the list model of the main window against a real store in a temporary directory. The tests
 * put entries straight into the store's index, call show() to load a mailbox, and compare the rows
 * with lists built by the same numbering. Later index changes reach the model through update(),
 * and older rows through fetchMore(). The last test switches one model from the outbox to the
 * mailing runs and follows a run until it is deleted.
 */
#include "Mailboxes.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/MimeMessage.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using host::local::IndexEntry;

namespace {

// A fixed UTC time, so the order and dates don't depend on the clock: sent(449) is dated 7 h 29
// min later, at 16:29.
const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A store whose Sent Items the index lists with `count` messages, one a minute; the main
// window's list of it.
class FolderListTest : public testing::Test
{
protected:
    // The runs' counts are told in the language's words.
    static void SetUpTestSuite()
    {
        // The folder comes first, as the language file is then loaded by its bare name.
        language::setProgramFolder(QString::fromUtf8(MM_PROGRAM_DIR));
        language::LoadLanguageFile(u"ENGLISH"_s);
    }
    // The program folder is shared by the whole process, so it is reset once the suite is done.
    static void TearDownTestSuite() { language::setProgramFolder({}); }

    void SetUp() override
    {
        auto opened = host::local::LocalStore::open(m_dir.filePath(u"store"_s));
        // A failed assertion here returns before value() is taken, and the test body is then not
        // run.
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
        m_list = std::make_unique<app::FolderListModel>(*m_store);
    }

    // The minute fixes name, date, recipient and subject together, so calling it again with the
    // same minute gives the same folder and name. That is how a test addresses an entry it wants
    // to replace or remove. The number is padded to six digits: 7 gives "cur/000007:2,S".
    static IndexEntry sent(int minute, const QString &state = u"sent"_s)
    {
        return {host::local::sentItemsFolder,
                u"cur/%1:2,S"_s.arg(minute, 6, 10, QChar(u'0')),
                start.addSecs(60 * minute),
                u"ann@example.org"_s,
                u"r%1@example.org"_s.arg(minute),
                u"message %1"_s.arg(minute),
                state,
                {},
                100};
    }

    void fill(int count)
    {
        m_store->index().apply([&](host::local::sqlite::Connection &db) {
            // put() returns a function that works on the connection; calling it here lets one
            // apply() cover all the entries. No message files are written.
            for (int minute = 0; minute < count; ++minute)
                m_store->index().put(sent(minute))(db);
        });
    }

    // The subjects the list shows, top to bottom.
    QStringList subjects() const
    {
        QStringList list;
        for (int row = 0; row < m_list->rowCount(); ++row)
            list.append(m_list->index(row, app::FolderListModel::SubjectColumn).data().toString());
        return list;
    }

    // Both ends are included: newestFirst(0, 449) gives 450 subjects, from "message 449" down to
    // "message 0".
    static QStringList newestFirst(int from, int to)
    {
        QStringList list;
        for (int minute = to; minute >= from; --minute)
            list.append(u"message %1"_s.arg(minute));
        return list;
    }

    // One joined string lets a failed comparison print both lists in readable form.
    static std::string text(const QStringList &list) { return list.join(u" | "_s).toStdString(); }

    const app::Mailbox m_sentItems{app::Mailbox::Kind::Sent, u"Sent Items"_s, host::local::sentItemsFolder};
    // Members are destroyed in reverse order: the model goes first, then the store it was built
    // on, then the directory holding the store's files.
    QTemporaryDir m_dir;
    std::unique_ptr<host::local::LocalStore> m_store;
    std::unique_ptr<app::FolderListModel> m_list;
};

TEST_F(FolderListTest, AFolderIsReadAPageAtATimeNewestFirstWithEveryMessageOnce)
{
    fill(450);
    m_list->show(m_sentItems);
    // The first page holds the newest pageSize messages, ending at minute 449. The 450 entries
    // must exceed one page for the paging below to be tested.
    EXPECT_EQ(text(subjects()), text(newestFirst(450 - app::FolderListModel::pageSize, 449)));
    while (m_list->canFetchMore({}))
        m_list->fetchMore({});
    EXPECT_EQ(text(subjects()), text(newestFirst(0, 449)));
    EXPECT_EQ(m_list->filePath(0), m_store->root() + u"/Sent Items/cur/000449:2,S"_s);
}

// Each change of the index changes only its own row; a change beyond the rows read comes with
// their page, once.
TEST_F(FolderListTest, AnUpdateChangesOnlyTheRowsThatChanged)
{
    using host::local::FolderIndex;
    fill(450);
    m_list->show(m_sentItems);
    // Connected after show(), so the counters see only what update() does and not the first load.
    int inserted = 0, removed = 0, changed = 0;
    QObject::connect(m_list.get(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(m_list.get(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(m_list.get(), &QAbstractItemModel::dataChanged, [&] { ++changed; });

    auto &index = m_store->index();
    index.apply(index.put(sent(1000)));                                             // newest
    index.apply(index.remove(host::local::sentItemsFolder, sent(440).name));        // in sight
    index.apply(index.put(sent(445, u"sent; refused: x@example.org: 550 no"_s)));   // its state
    index.apply(index.put(sent(-5)));                                               // the oldest
    index.apply(index.put({host::local::failedFolder, u"cur/1:2,"_s, start, {}, {}, u"other"_s, {}, {}, 1}));
    m_list->update();
    // Only minute 1000 counts as an insertion: minute -5 lies past the rows read so far, and the
    // entry in the failed folder doesn't belong to this mailbox.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(subjects().first(), u"message 1000"_s);
    EXPECT_FALSE(subjects().contains(u"message 440"_s));
    // Row 0 is now minute 1000 and row 1 is minute 449, so minute 445 stands in row 5. The removal
    // of 440 is further down and doesn't shift it.
    EXPECT_EQ(m_list->index(5, app::FolderListModel::StateColumn).data().toString(),
              u"sent; refused: x@example.org: 550 no"_s);

    while (m_list->canFetchMore({}))
        m_list->fetchMore({});
    // Minute 445 needs no adjustment, since its new state replaced the old entry and left the
    // subject alone. Minute -5 must turn up exactly once, at the end.
    QStringList expected = newestFirst(0, 449);
    expected.removeOne(u"message 440"_s);
    expected.prepend(u"message 1000"_s);
    expected.append(u"message -5"_s);
    EXPECT_EQ(text(subjects()), text(expected));
    m_list->update();   // nothing changed since
    EXPECT_EQ(text(subjects()), text(expected));
}

TEST_F(FolderListTest, TheOutboxSaysWhenAMessageIsTriedNextAndTheMailingRunsTheirCounts)
{
    using host::local::FolderIndex;
    const QDateTime next = start.addSecs(3600);
    m_store->index().apply(m_store->index().put({host::local::outboxFolder,
                                                 u"new/1"_s,
                                                 start,
                                                 {},
                                                 u"bob@example.org"_s,
                                                 u"later"_s,
                                                 u"attempt 1 failed: 421 busy"_s,
                                                 next,
                                                 10}));
    m_list->show({app::Mailbox::Kind::Outbox, u"Outbox"_s, host::local::outboxFolder});
    // The state column puts the next attempt, in local time, before the stored state, which moves
    // into brackets.
    EXPECT_EQ(
        m_list->index(0, app::FolderListModel::StateColumn).data().toString(),
        u"next attempt %1 (attempt 1 failed: 421 busy)"_s.arg(next.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s)));
    // The id is the entry's name without its "new/" folder.
    EXPECT_EQ(m_list->id(0), u"1"_s);

    const auto run = m_store->runs().createRun(u"Newsletter"_s, {u"a@example.org"_s, u"b@example.org"_s}, {});
    ASSERT_TRUE(run.ok());
    m_list->show({app::Mailbox::Kind::Runs, u"Mailing runs"_s, {}});
    ASSERT_EQ(m_list->rowCount(), 1);
    // One row for each of the two recipients given to createRun.
    EXPECT_EQ(m_list->index(0, app::FolderListModel::ToColumn).data().toString(), u"2 rows"_s);
    host::local::MimeMessage copy;
    copy.setSubject(u"Newsletter"_s);
    copy.setAddresses(host::local::AddressField::To, u"a@example.org"_s);
    // This header ties the queued copy to the run.
    copy.setHeader(host::local::runHeader, run->id);
    ASSERT_TRUE(m_store->outbox().enqueue(copy, {1}).ok());
    // Read after the message is queued, yet it must still be the text from show(): if the model
    // looked up the state on each call, the comparison below would find no difference. The row is
    // refreshed by the update() that names the run.
    const QString before = m_list->index(0, app::FolderListModel::StateColumn).data().toString();
    m_list->update({run->id});
    EXPECT_NE(m_list->index(0, app::FolderListModel::StateColumn).data().toString(), before);
    ASSERT_TRUE(m_store->runs().deleteRun(run->id).ok());
    // The same call with the id of a deleted run takes its row away.
    m_list->update({run->id});
    EXPECT_EQ(m_list->rowCount(), 0);
}

}   // namespace

/*
 * Checks that a store's folder index agrees with the message files on disk. The fixture opens a
 * real store in a temporary folder, queues messages and pushes them through claim, hand-over and
 * settle as delivery would, with the server's answer supplied by the test. Messages are looked up
 * by subject, so subjects are kept distinct within a test. The tests cover the moves of a message
 * while the store is open, recovery after a stop in mid-delivery, and repair after files changed
 * outside the store, and end by rebuilding the index from the files and comparing it with the live
 * one.
 */
#include "QtPrinters.h"
#include "host/local/FolderIndex.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace host::local;
using Status = SubmitResult::Status;

namespace host::local {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of IndexEntry. Without it a failed comparison of entries would not show their fields in readable
// form.
void PrintTo(const IndexEntry &entry, std::ostream *os)
{
    *os << (entry.folder + u" | "_s + entry.name + u" | "_s + entry.date.toString(Qt::ISODateWithMs) + u" | "_s
            + entry.from + u" | "_s + entry.to + u" | "_s + entry.subject + u" | "_s + entry.state + u" | "_s
            + entry.stateTime.toString(Qt::ISODateWithMs) + u" | "_s + QString::number(entry.size))
               .toStdString();
}
}   // namespace host::local

namespace {

// A store in a temporary folder; messages are queued and settled here, as delivery does it.
class FolderIndexTest : public testing::Test
{
protected:
    void SetUp() override { open(); }

    // Called again inside a test, this plays a restart: a new store opens on the files the old one
    // left. A failing ASSERT here leaves only this function, not the test that called it.
    void open()
    {
        // The old store is destroyed before the folder is opened again, so that two stores never
        // work on it at once.
        m_store.reset();
        auto opened = LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
    }

    FolderIndex &index() { return m_store->index(); }

    static MimeMessage message(const QString &subject, const QStringList &to)
    {
        MimeMessage message;
        message.setSubject(subject);
        message.setFrom(u"Ann Lee"_s, u"ann@example.org"_s);
        message.setAddresses(AddressField::To, to.join(u", "_s));
        message.setPlainBody(u"Hello"_s);
        message.renewIdentity();
        return message;
    }

    // Queues a message; a copy of a row of the run when `row` > 0.
    void queue(const QString &subject, const QStringList &to = {u"bob@example.org"_s}, int row = 0)
    {
        // The row and the run header go together: with row 0 the message carries no run header and
        // the row list is empty. For a row above 0 the test must have set m_runId first.
        MimeMessage copy = message(subject, to);
        if (row > 0)
            copy.setHeader(runHeader, m_runId);
        ASSERT_TRUE(m_store->outbox().enqueue(copy, row > 0 ? QList<int>{row} : QList<int>{}).ok());
    }

    // The oldest waiting message through the transport with `result`.
    host::DeliveryOutcome settleNext(const SubmitResult &result)
    {
        // Follows the order delivery uses: claim, hand over, settle. A message must be due at
        // m_now, because the claim is dereferenced right after it is checked.
        auto claim = m_store->outbox().claimNext(m_now);
        EXPECT_TRUE(claim);
        EXPECT_TRUE(m_store->outbox().handOver(*claim));
        return m_store->outbox().settle(*claim, result, m_now);
    }

    // Returns a copy of the first entry with this subject, so the result stays usable after the
    // message has moved or gone.
    std::optional<IndexEntry> find(const QString &subject)
    {
        for (const IndexEntry &entry : index().all()) {
            if (entry.subject == subject)
                return entry;
        }
        return std::nullopt;
    }

    // Where the index lists the message and what it says of it: "<folder>: <state>".
    std::string listed(const QString &subject)
    {
        const auto entry = find(subject);
        return entry ? (entry->folder + u": "_s + entry->state).toStdString() : "nowhere";
    }

    // The index made again from the files alone lists exactly what the live index lists.
    void expectRebuildEqualsLive()
    {
        // The live list is copied before the rebuild replaces what it was read from. Comparing the
        // lists checks every entry and their order, not just the number of them.
        const QList<IndexEntry> live = index().all();
        const auto rebuilt = index().rebuild();
        EXPECT_EQ(rebuilt.added, live.size());
        EXPECT_EQ(index().all(), live);
    }

    // Declared before the store, so it is destroyed after it: the store is closed by the time the
    // folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalStore> m_store;
    QString m_runId;
    // Read once and used for every claim and settlement of the test, so a state time can be
    // compared exactly and a deferred message does not come due again while the test runs.
    QDateTime m_now = QDateTime::currentDateTimeUtc();
};

TEST_F(FolderIndexTest, TheIndexFollowsEveryMoveOfAMessageAndEqualsTheIndexRebuiltFromTheFiles)
{
    m_runId = m_store->runs()
                  .createRun(u"Run"_s,
                             {u"r1@example.org"_s, u"r2@example.org"_s, u"r3@example.org"_s, u"r4@example.org"_s,
                              u"r5@example.org"_s, u"r6@example.org"_s},
                             {})
                  .value()
                  .id;
    // The order matters: settleNext takes the oldest message first, so the results further down
    // match these lines one by one. The message to be discarded is queued last and is still
    // waiting when the six results are used up.
    queue(u"delivered"_s, {u"r1@example.org"_s}, 1);
    queue(u"refused"_s, {u"r2@example.org"_s}, 2);
    queue(u"partly"_s, {u"x@example.org"_s, u"y@example.org"_s});
    queue(u"deferred"_s, {u"r3@example.org"_s}, 3);
    queue(u"in doubt"_s, {u"r4@example.org"_s}, 4);
    queue(u"sent again"_s, {u"r6@example.org"_s}, 6);
    queue(u"discarded"_s, {u"r5@example.org"_s}, 5);
    ASSERT_EQ(index().all().size(), 7);
    EXPECT_EQ(listed(u"discarded"_s), "Outbox: waiting");
    const IndexEntry queued = *find(u"partly"_s);
    EXPECT_EQ(queued.to, u"x@example.org, y@example.org"_s);
    EXPECT_EQ(queued.from, u"Ann Lee <ann@example.org>"_s);
    // The name in an entry is a path below its folder, so joined to the folder it leads to the
    // file whose size the index must report.
    EXPECT_EQ(queued.size, QFileInfo(m_store->root() + u"/Outbox/"_s + queued.name).size());
    expectRebuildEqualsLive();

    settleNext({Status::Accepted, u"250 ok"_s});
    settleNext({Status::PermanentFailure, u"550 no such user"_s});
    SubmitResult partly(Status::Accepted, u"250 ok"_s);
    partly.refused = {{u"y@example.org"_s, u"550 nope"_s}};
    settleNext(partly);
    // The deferred message stays in the Outbox with its next attempt after m_now, so the next
    // claim skips it and takes "in doubt".
    settleNext({Status::TransientFailure, u"421 busy"_s});
    settleNext({Status::InDoubt, u"no reply after the data"_s});
    settleNext({Status::InDoubt, u"no reply after the data"_s});
    // The entry's name can include a subfolder, while discard is given the bare file name.
    const QString discarded = QFileInfo(find(u"discarded"_s)->name).fileName();
    ASSERT_TRUE(m_store->outbox().discard(discarded).ok());
    const QString resent = find(u"sent again"_s)->name;
    ASSERT_TRUE(m_store->outbox().resend(resent).ok());

    EXPECT_EQ(listed(u"delivered"_s), "Sent Items: sent");
    EXPECT_EQ(listed(u"refused"_s), "Failed: refused: 550 no such user");
    EXPECT_EQ(listed(u"partly"_s), "Sent Items: sent; refused: y@example.org: 550 nope");
    EXPECT_EQ(listed(u"deferred"_s), "Outbox: attempt 1 failed: 421 busy");
    EXPECT_TRUE(find(u"deferred"_s)->stateTime > m_now);   // its next attempt
    EXPECT_EQ(listed(u"in doubt"_s), "Outbox/.indoubt: no reply after the data");
    EXPECT_EQ(find(u"in doubt"_s)->stateTime, m_now);
    EXPECT_EQ(listed(u"sent again"_s), "Outbox: waiting");
    EXPECT_EQ(listed(u"discarded"_s), "nowhere");
    expectRebuildEqualsLive();

    // A refused message queued again, and drafts saved, saved again and deleted.
    const IndexEntry failed = *find(u"refused"_s);
    // The entry was copied above because this call moves the message, after which the old folder
    // and name no longer lead to it.
    ASSERT_TRUE(m_store->outbox().sendAgain(index().filePath(failed.folder, failed.name)).ok());
    EXPECT_EQ(listed(u"refused"_s), "Outbox: waiting");
    const auto draft = m_store->saveDraft(message(u"draft"_s, {u"carol@example.org"_s}));
    ASSERT_TRUE(draft.ok());
    EXPECT_EQ(listed(u"draft"_s), "Drafts: ");
    // Passing the path of the earlier draft makes this save replace it: the old subject must
    // vanish from the index and only the new one remain.
    ASSERT_TRUE(m_store->saveDraft(message(u"draft, changed"_s, {u"carol@example.org"_s}), *draft).ok());
    EXPECT_EQ(listed(u"draft"_s), "nowhere");
    EXPECT_EQ(listed(u"draft, changed"_s), "Drafts: ");
    const auto other = m_store->saveDraft(message(u"second draft"_s, {}));
    ASSERT_TRUE(other.ok());
    const IndexEntry second = *find(u"second draft"_s);
    ASSERT_TRUE(m_store->removeMessage(second.folder, second.name).ok());
    EXPECT_FALSE(QFileInfo::exists(*other));
    EXPECT_EQ(listed(u"second draft"_s), "nowhere");
    expectRebuildEqualsLive();
}

TEST_F(FolderIndexTest, AMessageFoundInFlightAtStartUpIsListedInDoubtAndOneFoundSettledWhereItWasFiled)
{
    queue(u"stopped"_s);
    queue(u"settled"_s, {u"bob@example.org"_s, u"eve@example.org"_s});
    for (int i = 0; i < 2; ++i) {   // both handed to the server when the program stops
        auto claim = m_store->outbox().claimNext(m_now);
        ASSERT_TRUE(claim);
        ASSERT_TRUE(m_store->outbox().handOver(*claim));
    }
    // The second one's server said its word, but the program stopped before it was filed.
    const QString settledId = QFileInfo(find(u"settled"_s)->name).fileName();
    QFile state(m_store->root() + u"/Outbox/.state/"_s + settledId + u".json"_s);
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    // Both recipients count as done, the refused one too, so nobody is left to deliver to. That is
    // what lets recovery file this message as sent, with the refusal noted, instead of in doubt.
    state.write(R"({"done": ["bob@example.org", "eve@example.org"],
                    "refused": [{"address": "eve@example.org", "reply": "550 gone"}]})");
    state.close();
    open();
    QStringList problems;
    // Two messages were in flight but the count is 1: the one without a recorded answer is put in
    // doubt, the other is filed in Sent Items.
    EXPECT_EQ(m_store->outbox().recoverInFlight(m_now, &problems), 1);
    EXPECT_EQ(problems, QStringList());
    EXPECT_EQ(listed(u"stopped"_s),
              "Outbox/.indoubt: The program stopped while the message was being handed to the server.");
    EXPECT_EQ(listed(u"settled"_s), "Sent Items: sent; refused: eve@example.org: 550 gone");
    expectRebuildEqualsLive();
}

TEST_F(FolderIndexTest, FilesAddedOrRemovedBehindTheProgramsBackAreRepairedFromTheNamesAlone)
{
    queue(u"waiting"_s);
    settleNext({Status::Accepted, u"250 ok"_s});
    queue(u"gone"_s);
    settleNext({Status::PermanentFailure, u"550 no"_s});
    const IndexEntry gone = *find(u"gone"_s);
    ASSERT_TRUE(QFile::remove(index().filePath(gone.folder, gone.name)));
    // Written straight into the Maildir folder, past the store, so the index has not been told of
    // it.
    ASSERT_TRUE(maildir::store(m_store->root() + u"/Sent Items"_s, u"cur"_s, u"copied:2,S"_s,
                               message(u"copied in"_s, {u"dan@example.org"_s}).toBytes(), maildir::Sync::No));
    ASSERT_TRUE(maildir::create(m_store->root() + u"/Sent Items/Archive"_s));
    ASSERT_TRUE(maildir::store(m_store->root() + u"/Sent Items/Archive"_s, u"new"_s, u"archived"_s,
                               message(u"archived"_s, {}).toBytes(), maildir::Sync::No));
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // string.
    ASSERT_TRUE(maildir::store(m_store->root() + u"/Drafts"_s, u"cur"_s, u"broken.eml"_s, QByteArray("\0\1", 2),
                               maildir::Sync::No));
    const qint64 before = index().lastChange();

    const auto repaired = index().repair();
    // Three files appeared: the copied one, the archived one in a new subfolder, and the broken
    // one, which is listed although it is no readable message.
    EXPECT_EQ(repaired.added, 3);
    EXPECT_EQ(repaired.removed, 1);
    EXPECT_EQ(listed(u"gone"_s), "nowhere");
    EXPECT_EQ(listed(u"copied in"_s), "Sent Items: sent");
    EXPECT_EQ(listed(u"archived"_s), "Sent Items/Archive: sent");
    const auto broken = index().entry(draftsFolder, u"cur/broken.eml"_s);
    ASSERT_TRUE(broken);
    // Every change is there for a list that follows them, the removal too.
    qint64 last = 0;
    const auto changes = index().changesSince(before, last).value();
    // Three additions and one removal, all after the change number noted before the repair.
    EXPECT_EQ(changes.size(), 4);
    EXPECT_EQ(std::count_if(changes.begin(), changes.end(), [](const auto &change) { return change.removed; }), 1);
    EXPECT_EQ(last, index().lastChange());

    // A second repair has nothing to do, so the broken file is not taken for a new one each time.
    const auto again = index().repair();
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.removed, 0);
    expectRebuildEqualsLive();
}

}   // namespace

/*
 * Runs readReplies over a temporary Maildir and checks what it counts, records and moves. Each
 * test drops fixture mails into new, reads them through a MaildirInbox, and compares the returned
 * summary with the events a MemoryRecorder collected. The summary's cursor ties two reads
 * together: handed to the second call, it decides where that read begins.
 */
#include "FixtureCopies.h"
#include "QtPrinters.h"

#include "host/Error.h"
#include "inbox/MaildirInbox.h"
#include "inbox/ReadReplies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inbox;

namespace {

struct MemoryRecorder final : ReplyRecorder {
    QList<RowEvent> events;
    bool failing = false;

    void record(const QList<RowEvent> &more) override
    {
        // Throws before the append, so a refused call leaves events as they were.
        if (failing)
            throw mm::Error(u"The store is full."_s);
        events += more;
    }
};

class ReadRepliesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(m_folder.path()).mkpath(QString::fromLatin1(sub)));
    }

    void put(const char *name)
    {
        // The count goes into the file name, so mails stay distinct and sort in the order they
        // were put: the first is 1800000001.M1.host.
        ++m_count;
        QFile file(m_folder.filePath(u"new/%1.M%2.host"_s.arg(1800000000 + m_count).arg(m_count)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(inboxFixture(name)) > 0);
    }

    int files(const QString &dir) const
    {
        return int(QDir(m_folder.filePath(dir + u"/new"_s)).entryList(QDir::Files).size());
    }

    QTemporaryDir m_folder;
    int m_count = 0;
    const FixtureCopies m_copies;
};

TEST_F(ReadRepliesTest, RecordsEachRowOnceAndMovesOnlyWhatConcernsARun)
{
    for (const char *name :
         {"qmail.eml", "gmail-dsn.eml", "arf-complaint.eml", "unsubscribe-token.eml", "unsubscribe-forged.eml",
          "out-of-office-header.eml", "dsn-delayed.eml", "ordinary-reply.eml"})
        put(name);
    MaildirInbox inbox(m_folder.path(), u"Replies"_s);
    MemoryRecorder recorder;

    const RepliesSummary summary = readReplies(inbox, {}, m_copies, recorder);

    ASSERT_TRUE(summary.error.isEmpty()) << summary.error.toStdString();
    // The counters below account for seven of the eight mails: four matched to a row, one
    // automatic reply, two not ours. The ordinary reply is read but adds to none of them.
    EXPECT_EQ(summary.read, 8);
    EXPECT_EQ(summary.hardBounces, 1);
    EXPECT_EQ(summary.softBounces, 1);
    EXPECT_EQ(summary.complaints, 1);
    EXPECT_EQ(summary.unsubscribed, 1);
    EXPECT_EQ(summary.autoReplies, 1);
    EXPECT_EQ(summary.notOurs, 2) << "the forged request and the delay notice";
    EXPECT_EQ(summary.moved, 4);
    EXPECT_EQ(files(u".Replies"_s), 4);
    EXPECT_EQ(files(u"."_s), 4) << "automatic replies, unmatched and unrecognised mail stay";
    ASSERT_EQ(recorder.events.size(), 4);
    // qmail.eml was put first and belongs to row 2, while gmail-dsn.eml after it belongs to row 1,
    // so events follow mail order, not row order.
    EXPECT_EQ(recorder.events[0].row.row, 2);
    EXPECT_EQ(recorder.events[3].kind, RowEvent::Kind::Unsubscribed);

    const RepliesSummary again = readReplies(inbox, summary.cursor, m_copies, recorder);
    EXPECT_EQ(again.read, 0);
    EXPECT_EQ(recorder.events.size(), 4);
}

TEST_F(ReadRepliesTest, AStoreThatCannotRecordStopsTheReadAndTheNextReadTakesItUp)
{
    put("ordinary-reply.eml");
    put("qmail.eml");
    MaildirInbox inbox(m_folder.path(), {});
    MemoryRecorder recorder;
    recorder.failing = true;

    // The ordinary reply has no row to record and passes, giving read 1. qmail.eml then meets the
    // failing recorder, so it is neither counted nor passed by the cursor.
    const RepliesSummary stopped = readReplies(inbox, {}, m_copies, recorder);
    EXPECT_EQ(stopped.error, u"The store is full."_s);
    EXPECT_EQ(stopped.read, 1);
    EXPECT_EQ(stopped.hardBounces, 0);

    recorder.failing = false;
    const RepliesSummary resumed = readReplies(inbox, stopped.cursor, m_copies, recorder);
    EXPECT_TRUE(resumed.error.isEmpty()) << resumed.error.toStdString();
    EXPECT_EQ(resumed.read, 1);
    EXPECT_EQ(resumed.hardBounces, 1);
    EXPECT_EQ(recorder.events.size(), 1);
}

}   // namespace

/*
 * Checks that mail survives a process killed at a bad moment. The tests queue messages in a store,
 * run a child program that delivers or queues and is killed with SIGKILL, then open the store
 * again and compare it with what the receiving side got. A message caught in the middle of a
 * handover has to end up in doubt, neither lost nor sent again by itself. The parent closes its
 * store before it starts a child on the same folder, and recovery runs after a crash, before the
 * next delivery.
 */
#include "QtPrinters.h"
#include "SmtpServer.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <random>

using namespace host::local;

// Runs the crash child on a store and a folder standing for the server's mailbox.
class CrashSafety : public testing::Test
{
protected:
    QString root() const { return m_dir.filePath(u"store"_s); }
    QString server() const { return m_dir.filePath(u"server"_s); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(server())); }

    // Puts the store path in front of the arguments and waits up to 30 seconds. A child killed by
    // a signal gives CrashExit. NormalExit only means that it ended by itself, whatever its exit
    // code, so the tests go on to check the mailboxes.
    QProcess::ExitStatus runChild(const QStringList &arguments)
    {
        QProcess child;
        child.start(QString::fromUtf8(CRASH_CHILD), QStringList{root()} + arguments);
        EXPECT_TRUE(child.waitForFinished(30000));
        return child.exitStatus();
    }

    void queue(const QStringList &subjects)
    {
        // The store is local to this function and is closed on return, so the child can open the
        // same folder afterwards.
        auto store = LocalStore::open(root());
        ASSERT_TRUE(store.ok()) << store.error().toStdString();
        for (const QString &subject : subjects) {
            MimeMessage message;
            message.setSubject(subject);
            message.setFrom(u"Me"_s, u"me@example.org"_s);
            message.setAddresses(AddressField::To, u"a@example.org"_s);
            ASSERT_TRUE(store.value()->outbox().enqueue(message).ok());
        }
    }

    int serverCount() const { return int(QDir(server()).entryList(QDir::Files).size()); }

    // Lists subjects in the order messageFiles gives the files, which the tests compare with the
    // order of queueing.
    QStringList subjects(const QString &folder) const
    {
        QStringList list;
        for (const QString &file : maildir::messageFiles(QDir(root()).filePath(folder)))
            list.append(MimeMessage::readFile(file)->subject());
        return list;
    }

    QTemporaryDir m_dir;
};

TEST_F(CrashSafety, KilledBeforeSendingNothingIsLostOrSentTwice)
{
    queue({u"one"_s, u"two"_s});
    // The kill comes when the transport is handed "one", which has already left the waiting
    // messages by then; "two" has not been touched.
    EXPECT_EQ(runChild({u"deliver"_s, server(), u"before"_s}), QProcess::CrashExit);
    EXPECT_EQ(serverCount(), 0);

    auto store = LocalStore::open(root());   // the dead child's lock does not keep us out
    ASSERT_TRUE(store.ok()) << store.error().toStdString();
    // It cannot know the server got nothing.
    EXPECT_EQ(store.value()->outbox().recoverInFlight(QDateTime::currentDateTimeUtc()), 1);
    EXPECT_EQ(store.value()->outbox().inDoubt().first().subject, u"one"_s);
    EXPECT_EQ(subjects(u"Outbox"_s), QStringList{u"two"_s});
}

TEST_F(CrashSafety, KilledAfterTheServerAcceptedTheMessageIsInDoubtNotResent)
{
    queue({u"one"_s, u"two"_s, u"three"_s});
    EXPECT_EQ(runChild({u"deliver"_s, server(), u"after"_s}), QProcess::CrashExit);
    EXPECT_EQ(serverCount(), 1);

    {
        // The block closes the store before the next child is started on it. Recovery moves "one"
        // out of delivery first, so the second run takes only "two" and "three".
        auto store = LocalStore::open(root());
        ASSERT_TRUE(store.ok());
        EXPECT_EQ(store.value()->outbox().recoverInFlight(QDateTime::currentDateTimeUtc()), 1);
    }
    EXPECT_EQ(runChild({u"deliver"_s, server(), u"none"_s}), QProcess::NormalExit);
    EXPECT_EQ(serverCount(), 3);   // "one" once, then "two" and "three"
    // "one" is missing here although the server has it: the child died before it could record the
    // success, and recovery does not guess.
    EXPECT_EQ(subjects(u"Sent Items"_s), (QStringList{u"two"_s, u"three"_s}));
    auto store = LocalStore::open(root());
    const auto doubtful = store.value()->outbox().inDoubt();
    ASSERT_EQ(doubtful.size(), 1);
    EXPECT_EQ(doubtful.first().subject, u"one"_s);
}

TEST_F(CrashSafety, KilledWhileQueueingLeavesOnlyWholeMessages)
{
    QProcess child;
    child.start(QString::fromUtf8(CRASH_CHILD), {root(), u"enqueue"_s, u"100000"_s});
    // The child prints READY before it queues the first message, so the count below starts with a
    // running process.
    ASSERT_TRUE(child.waitForReadyRead(10000));
    const QString waiting = QDir(root()).filePath(u"Outbox/new"_s);
    // Polls for at most 200 times 5 ms, about a second, until 50 messages wait. The child has far
    // more left to queue, so the kill meets it at work.
    for (int i = 0; i < 200 && QDir(waiting).entryList(QDir::Files).size() < 50; ++i)
        QThread::msleep(5);
    ::kill(child.processId(), SIGKILL);
    child.waitForFinished();

    const QStringList files = maildir::messageFiles(QDir(root()).filePath(u"Outbox"_s));
    ASSERT_GE(files.size(), 50);
    for (const QString &file : files) {
        const auto message = MimeMessage::readFile(file);
        ASSERT_TRUE(message.ok()) << file.toStdString();
        // The child writes bodies of 20000 letters. A shorter one would be a partly written file
        // taken for a message; trimming drops the line end the format may add.
        EXPECT_EQ(message->plainBody().trimmed().size(), 20000) << file.toStdString();
    }
}

// Killed again and again while several connections deliver to a real server, and started again
// each time: in the end every message reached the server at most once, and each one it never
// got is among those in doubt (none lost, none sent twice without the user).
TEST_F(CrashSafety, KilledRepeatedlyWithSeveralConnectionsBusyNothingIsLostOrSentTwice)
{
    SmtpServer mailServer;
    ASSERT_TRUE(mailServer.start());
    QStringList all;
    // Pads the number to three digits, from m001 to m300. Each subject is unique, which lets it
    // identify the message on both sides.
    for (int i = 1; i <= 300; ++i)
        all.append(u"m%1"_s.arg(i, 3, 10, QChar(u'0')));
    queue(all);

    // The fixed seed repeats the same delays in each run, though not the exact point in the
    // delivery where a kill lands.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayMs(20, 120);
    int kills = 0;
    for (int round = 0; round < 30; ++round) {
        {
            // Each round first settles what the last kill left in flight and stops early once
            // nothing waits. The block ends before the child starts, so the store is closed by
            // then.
            auto store = LocalStore::open(root());
            ASSERT_TRUE(store.ok()) << store.error().toStdString();
            store.value()->outbox().recoverInFlight(QDateTime::currentDateTimeUtc());
            if (store.value()->outbox().waitingCount() == 0)
                break;
        }
        QProcess child;
        child.start(QString::fromUtf8(CRASH_CHILD), {root(), u"service"_s, mailServer.url(), u"4"_s});
        ASSERT_TRUE(child.waitForReadyRead(10000));
        // The last round is not cut short, so whatever still waits can be delivered before the
        // results are counted.
        if (round < 29) {
            QThread::msleep(delayMs(random));
            ::kill(child.processId(), SIGKILL);
            ++kills;
        }
        ASSERT_TRUE(child.waitForFinished(60000));
    }

    // Counts arrivals by subject; a subject that never arrived has no entry and reads as 0 below.
    QMap<QString, int> received;
    for (const auto &message : mailServer.messages())
        ++received[MimeMessage::parse(message.data)->subject()];
    auto store = LocalStore::open(root());
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(store.value()->outbox().waitingCount(), 0);
    QStringList inDoubt;
    for (const auto &entry : store.value()->outbox().inDoubt())
        inDoubt.append(entry.subject);
    for (const QString &subject : all) {
        // Once is the limit for each message. One that never arrived must be listed in doubt, and
        // one that did arrive may be listed there too, if the kill came before the success was
        // recorded.
        EXPECT_LE(received.value(subject), 1) << subject.toStdString();
        if (received.value(subject) == 0) {
            EXPECT_TRUE(inDoubt.contains(subject)) << subject.toStdString() << " was lost";
        }
    }
    // Makes sure that at least one child was really killed; without a kill the checks above would
    // prove nothing about crashes.
    EXPECT_GT(kills, 0);
    // Only a message being handed over when the kill came is in doubt: one per connection.
    EXPECT_LE(inDoubt.size(), 4 * kills);
}

/*
 * Runs the IMAP and Maildir readers against a local test server and temporary folders. A read
 * takes a cursor and a handler, passes new messages to the handler, and returns counts, an error
 * text and the cursor for the next read. The tests chain reads by handing that cursor back, which
 * is how they tell new messages from old ones. Recorder is the handler throughout: it notes
 * subjects and answers whether a message was recognised, which decides whether the reader moves
 * it.
 */
#include "FixtureCopies.h"
#include "ImapServer.h"
#include "QtPrinters.h"
#include "SmtpServer.h"

#include "host/Error.h"
#include "inbox/ImapInbox.h"
#include "inbox/MaildirInbox.h"
#include "inbox/Recognizer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace inbox;

namespace {

// Hands each message to the recogniser and keeps their subjects; bounces count as recognised.
struct Recorder {
    QStringList subjects;
    // With 2, the first message is recorded and the second throws; 0 never matches, as the count
    // starts at 1.
    int throwAt = 0;   // 1-based message that throws; 0: none

    Inbox::Handler handler()
    {
        // The handler keeps a pointer to this Recorder, so the Recorder must outlive the read that
        // uses it.
        return [this](const QByteArray &message) {
            // Throws before the subject is stored, so subjects lists just the messages that were
            // handled.
            if (int(subjects.size()) + 1 == throwAt)
                throw mm::Error(u"The store cannot be written."_s);
            // The 9 is the length of "Subject: ". The value is cut at the first line feed, and
            // trimmed() removes the CR that may stand before it. A folded subject would yield its
            // first line alone.
            const qsizetype start = message.indexOf("Subject: ");
            subjects.append(
                QString::fromUtf8(message.mid(start + 9, message.indexOf('\n', start) - start - 9)).trimmed());
            return recognise(message).kind == ReplyKind::Bounce ? Handled::Recognised : Handled::Left;
        };
    }
};

class ImapInboxTest : public testing::Test
{
protected:
    // One certificate for all: making a key takes a while.
    static void SetUpTestSuite()
    {
        s_certificate = std::make_unique<TestCertificate>();
        // Dropping a certificate that could not be made lets SetUp() fail each test with a clear
        // message.
        if (!s_certificate->create())
            s_certificate.reset();
    }
    static void TearDownTestSuite() { s_certificate.reset(); }

    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests may use the
        // certificate and the server without checking.
        ASSERT_TRUE(s_certificate) << "no test certificate";
        ASSERT_TRUE(m_server.start(s_certificate->certFile(), s_certificate->keyFile()));
    }

    // Call this once the server runs, since the port comes from it. The test certificate is named
    // as the CA file so that the client accepts the server; tests change single fields of the copy
    // they get.
    ImapSettings settings() const
    {
        ImapSettings settings;
        settings.host = u"127.0.0.1"_s;
        settings.port = m_server.port();
        settings.user = ImapServer::user();
        settings.password = ImapServer::password();
        settings.caFile = s_certificate->certFile();
        settings.timeoutSeconds = 20;
        return settings;
    }

    // Shared by the tests of a suite, whereas m_server is new for each test. That is why the tests
    // can expect UIDs to start at 1.
    static inline std::unique_ptr<TestCertificate> s_certificate;
    ImapServer m_server;
};

TEST_F(ImapInboxTest, ReadsOnlyWhatIsNewAndLeavesEveryMessageUnread)
{
    m_server.deliver(inboxFixture("dsn-full-message.eml"));
    m_server.deliver(inboxFixture("ordinary-reply.eml"));
    ImapInbox inbox(settings());

    Recorder first;
    // An empty cursor means nothing has been read yet, so both messages count as new.
    const ReadResult one = inbox.readNew({}, first.handler());
    ASSERT_TRUE(one.error.isEmpty()) << one.error.toStdString();
    EXPECT_EQ(first.subjects,
              (QStringList{u"Returned mail: see transcript for details"_s, u"Re: Spring news for Ann"_s}));
    EXPECT_EQ(one.read, 2);
    EXPECT_NE(one.cursor.uidValidity, 0u);
    EXPECT_EQ(one.cursor.lastUid, 2u);

    m_server.deliver(inboxFixture("qmail.eml"));
    Recorder second;
    const ReadResult two = inbox.readNew(one.cursor, second.handler());
    ASSERT_TRUE(two.error.isEmpty()) << two.error.toStdString();
    EXPECT_EQ(second.subjects, QStringList{u"failure notice"_s});
    EXPECT_EQ(two.cursor.lastUid, 3u);

    Recorder third;
    const ReadResult none = inbox.readNew(two.cursor, third.handler());
    EXPECT_TRUE(none.error.isEmpty()) << none.error.toStdString();
    EXPECT_EQ(none.read, 0);
    // A read that finds nothing must hand back the same cursor, or the next read would start from
    // the wrong place.
    EXPECT_EQ(none.cursor, two.cursor);

    EXPECT_EQ(m_server.messageCount(), 3) << "nothing deleted";
    // Maildir keeps flags in the file name after ":2,", and S means seen. A name without that part
    // gives an empty section and passes.
    for (const QString &name : QDir(m_server.maildirPath() + u"/cur"_s).entryList(QDir::Files))
        EXPECT_FALSE(name.section(u":2,"_s, 1).contains(u'S')) << "marked as read: " << name.toStdString();
}

TEST_F(ImapInboxTest, MovesRecognisedMessagesToTheNamedFolderWhenAsked)
{
    for (const char *name : {"exim-hard.eml", "out-of-office-header.eml", "m365-ndr.eml", "ordinary-reply.eml"})
        m_server.deliver(inboxFixture(name));
    ImapSettings moving = settings();
    moving.moveTo = u"Corvane Replies"_s;
    Recorder recorder;

    const ReadResult result = ImapInbox(moving).readNew({}, recorder.handler());

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.read, 4);
    // Recorder reports bounces alone as recognised, so two of the four messages stay in INBOX
    // although all four were read.
    EXPECT_EQ(result.moved, 2);
    EXPECT_EQ(m_server.messageCount(u"INBOX"_s), 2);
    EXPECT_EQ(m_server.messageCount(u"Corvane Replies"_s), 2);

    m_server.deliver(inboxFixture("qmail.eml"));
    Recorder next;
    // This read meets a folder that already exists, while the first had to cope without it. The
    // cursor keeps the two messages left in INBOX from being read again.
    const ReadResult again = ImapInbox(moving).readNew(result.cursor, next.handler());
    ASSERT_TRUE(again.error.isEmpty()) << again.error.toStdString();
    EXPECT_EQ(next.subjects, QStringList{u"failure notice"_s}) << "the folder exists now; only the new message";
    EXPECT_EQ(m_server.messageCount(u"Corvane Replies"_s), 3);
}

TEST_F(ImapInboxTest, ReadsTheFolderAgainWhenItsUidValidityChanged)
{
    m_server.deliver(inboxFixture("qmail.eml"));
    m_server.deliver(inboxFixture("exim-hard.eml"));
    ImapInbox inbox(settings());
    Recorder before;
    const ReadResult first = inbox.readNew({}, before.handler());
    ASSERT_EQ(first.read, 2) << first.error.toStdString();

    // UIDs mean something only together with their UIDVALIDITY. Once that differs, the stored
    // lastUid says nothing about the messages, so both are read again although their UIDs may be
    // covered by it.
    ASSERT_TRUE(m_server.setUidValidity(first.cursor.uidValidity + 1000));
    Recorder after;
    const ReadResult second = inbox.readNew(first.cursor, after.handler());

    ASSERT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    EXPECT_EQ(second.read, 2);
    EXPECT_EQ(second.cursor.uidValidity, first.cursor.uidValidity + 1000);
}

TEST_F(ImapInboxTest, AFailingHandlerStopsTheReadAfterTheMessagesItHandled)
{
    for (const char *name : {"qmail.eml", "exim-hard.eml", "yahoo-plain.eml"})
        m_server.deliver(inboxFixture(name));
    ImapInbox inbox(settings());
    Recorder failing{.subjects = {}, .throwAt = 2};

    const ReadResult stopped = inbox.readNew({}, failing.handler());
    // What the handler throws comes back as the error text of the result, not as an exception.
    EXPECT_EQ(stopped.error, u"The store cannot be written."_s);
    EXPECT_EQ(stopped.read, 1);
    // The cursor stops at the last handled message. The second one, whose handler threw, is
    // therefore read again by the next call along with the third.
    EXPECT_EQ(stopped.cursor.lastUid, 1u);

    Recorder rest;
    const ReadResult resumed = inbox.readNew(stopped.cursor, rest.handler());
    EXPECT_EQ(resumed.read, 2) << resumed.error.toStdString();
    EXPECT_EQ(rest.subjects.first(), u"Mail delivery failed: returning message to sender"_s);
}

TEST_F(ImapInboxTest, StartsTlsOnAPlainConnectionBeforeSigningIn)
{
    m_server.deliver(inboxFixture("qmail.eml"));
    ImapSettings plain = settings();
    // Port and security mode go together: this port starts without TLS, and the connection is
    // switched to it afterwards.
    plain.port = m_server.plainPort();
    plain.security = ImapSecurity::StartTls;
    Recorder recorder;

    const ReadResult result = ImapInbox(plain).readNew({}, recorder.handler());

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(recorder.subjects, QStringList{u"failure notice"_s});
}

struct RefusalCase {
    const char *name;
    bool trustCertificate;
    QString password;
    // A part of the error text, matched without regard to case.
    QString errorMentions;
    friend void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }
};

// The suite set-up is inherited and runs again for this suite, so it makes a certificate of its
// own.
class ImapRefusal : public ImapInboxTest, public testing::WithParamInterface<RefusalCase>
{};

TEST_P(ImapRefusal, SaysWhyAndReadsNothing)
{
    m_server.deliver(inboxFixture("qmail.eml"));
    ImapSettings refused = settings();
    // Without the CA file nothing vouches for the test server's certificate, so the connection
    // must fail even though the password is right.
    if (!GetParam().trustCertificate)
        refused.caFile.clear();
    refused.password = GetParam().password;
    Recorder recorder;

    const ReadResult result = ImapInbox(refused).readNew({}, recorder.handler());

    EXPECT_TRUE(result.error.contains(GetParam().errorMentions, Qt::CaseInsensitive)) << result.error.toStdString();
    EXPECT_EQ(result.read, 0);
    // The cursor is still the empty one passed in, so a later read with correct settings misses
    // nothing.
    EXPECT_EQ(result.cursor, InboxCursor{});
}

INSTANTIATE_TEST_SUITE_P(Table, ImapRefusal,
                         testing::Values(RefusalCase{"untrusted_certificate", false, ImapServer::password(),
                                                     u"certificate"_s},
                                         RefusalCase{"wrong_password", true, u"wrong"_s, u"Signing in as ann"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

// A Maildir as mbsync keeps it: messages arrive in new/, a mail program moves them to cur/
// with flags; neither makes a message new again.
class MaildirInboxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        for (const char *sub : {"cur", "new", "tmp"})
            ASSERT_TRUE(QDir(m_folder.path()).mkpath(QString::fromLatin1(sub)));
    }

    // Writes a fixture under the given Maildir name and returns its path. Requiring more than 0
    // bytes also catches a missing fixture, which inboxFixture() returns as an empty array. The
    // file is closed on return, so its content is on disk before a reader looks.
    QString put(const char *fixtureName, const QString &name, const char *sub = "new")
    {
        const QString path = m_folder.filePath(QString::fromLatin1(sub) + u'/' + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(inboxFixture(fixtureName)) > 0);
        return path;
    }

    // Counts new/ and cur/ together, since a message may be in either. Pass "." for the main
    // folder and ".Replies" for a sub-folder.
    int files(const QString &dir) const
    {
        return int(QDir(m_folder.filePath(dir + u"/new"_s)).entryList(QDir::Files).size()
                   + QDir(m_folder.filePath(dir + u"/cur"_s)).entryList(QDir::Files).size());
    }

    QTemporaryDir m_folder;
};

TEST_F(MaildirInboxTest, ReadsWhatIsNewEvenAfterAMailProgramMarkedMessagesRead)
{
    const QString first = put("qmail.eml", u"1800000001.M1P1.host"_s);
    put("ordinary-reply.eml", u"1800000002.M2P1.host:2,S"_s, "cur");
    MaildirInbox inbox(m_folder.path(), {});

    Recorder before;
    const ReadResult one = inbox.readNew({}, before.handler());
    ASSERT_TRUE(one.error.isEmpty()) << one.error.toStdString();
    EXPECT_EQ(before.subjects, (QStringList{u"failure notice"_s, u"Re: Spring news for Ann"_s}));

    // Mimics a mail program: the part before ":2," stays the same while folder and flags change.
    // The second read must still know the message by it and return just the one added next.
    ASSERT_TRUE(QFile::rename(first, m_folder.filePath(u"cur/1800000001.M1P1.host:2,S"_s)));
    put("exim-hard.eml", u"1800000003.M3P1.host"_s);
    Recorder after;
    const ReadResult two = inbox.readNew(one.cursor, after.handler());
    ASSERT_TRUE(two.error.isEmpty()) << two.error.toStdString();
    EXPECT_EQ(after.subjects, QStringList{u"Mail delivery failed: returning message to sender"_s});
    EXPECT_EQ(files(u"."_s), 3);
}

TEST_F(MaildirInboxTest, MovesRecognisedMessagesIntoASubFolder)
{
    put("qmail.eml", u"1800000001.M1P1.host"_s);
    put("out-of-office-plain.eml", u"1800000002.M2P1.host"_s);
    Recorder recorder;

    const ReadResult result = MaildirInbox(m_folder.path(), u"Replies"_s).readNew({}, recorder.handler());

    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.moved, 1);
    EXPECT_EQ(files(u"."_s), 1);
    EXPECT_EQ(files(u".Replies"_s), 1);
    // The sub-folder is a directory with a leading dot, and the message arrives in its new/ under
    // an unchanged name.
    EXPECT_TRUE(QFile::exists(m_folder.filePath(u".Replies/new/1800000001.M1P1.host"_s)));
}

TEST_F(MaildirInboxTest, AFolderThatIsNoMaildirIsRefusedWithItsName)
{
    // This directory exists but has no cur, new or tmp, so the refusal is about its layout, not a
    // missing path.
    const QTemporaryDir plain;
    Recorder recorder;
    const ReadResult result = MaildirInbox(plain.path(), {}).readNew({}, recorder.handler());
    EXPECT_TRUE(result.error.contains(plain.path())) << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(u"not a Maildir"_s)) << result.error.toStdString();
}

}   // namespace

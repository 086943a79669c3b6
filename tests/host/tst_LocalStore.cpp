/*
 * Exercises the file-based mail store from end to end: items are built, wrapped as SafeMailItem
 * and sent into the Outbox, then delivered through a scripted transport and filed in Sent Items or
 * Failed. The fixture opens a fresh store for each test, and the factory hands out the wrappers
 * that reach this store and its delivery. Sending only queues a message; nothing reaches the
 * transport until deliver() runs. A test that needs a refusal sets the transport's script before
 * that call, then looks at the submitted messages, the recorded outcomes and the files in the
 * folders.
 */
#include "InlineDelivery.h"
#include "QtPrinters.h"
#include "ScriptedTransport.h"
#include "host/Error.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalObjects.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace host;
using namespace host::local;
using Status = SubmitResult::Status;

class LocalStoreTest : public testing::Test
{
protected:
    // The delivery takes the store's outbox and the factory takes both, so the store must be open
    // first. A failed assertion here is fatal and keeps the test body from running with null
    // pointers.
    void SetUp() override
    {
        auto opened = LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
        m_delivery = std::make_unique<InlineDelivery>(m_store->outbox(), m_transport);
        m_factory = std::make_unique<LocalObjectFactory>(*m_store, *m_delivery,
                                                         Identity{u"Ann Lee"_s, u"ann@example.org"_s});
    }

    std::shared_ptr<LocalMailItem> draft(const QString &subject) const
    {
        auto item = std::make_shared<LocalMailItem>();
        item->setSubject(subject);
        item->setBody(u"Hello"_s);
        return item;
    }

    // Wraps an item, adds the recipients and sends it into the Outbox.
    void send(const std::shared_ptr<MailItem> &item, const QStringList &recipients)
    {
        // The wrapper lives only for this call; once Send() returns the message is in the Outbox,
        // and neither wrapper nor item is needed for its delivery.
        auto safe = createObject<SafeMailItem>(*m_factory, progIdSafeMailItem);
        safe->setItem(item);
        for (const QString &address : recipients)
            safe->Recipients().Add(address);
        safe->Send();
    }

    void deliver() { createObject<MAPIUtils>(*m_factory, progIdMAPIUtils)->DeliverNow(); }

    // Subjects follow the order in which messageFiles() lists the files, so comparing with a list
    // checks order as well as content.
    QStringList subjectsIn(const QString &relativePath) const
    {
        QStringList subjects;
        for (const QString &file : maildir::messageFiles(m_store->mailFolder(relativePath)->path()))
            subjects.append(MimeMessage::readFile(file)->subject());
        return subjects;
    }

    // Declaration order sets the teardown: members go in reverse, so the factory and the delivery
    // are gone before the store and transport they use, and the folder is removed last.
    QTemporaryDir m_dir;
    ScriptedTransport m_transport;
    std::unique_ptr<LocalStore> m_store;
    std::unique_ptr<InlineDelivery> m_delivery;
    std::unique_ptr<LocalObjectFactory> m_factory;
};

TEST_F(LocalStoreTest, ANewStoreHasItsFoldersAndIsHeldByOneProgramAtATime)
{
    for (const char *folder : {"Contacts", "Sent Items/cur", "Outbox/new", "Drafts/tmp", "Failed/cur"})
        EXPECT_TRUE(QDir(m_store->root()).exists(QString::fromUtf8(folder))) << folder;
    EXPECT_EQ(m_store->GetDefaultFolder(olFolderContacts)->Name(), u"Contacts"_s);
    EXPECT_EQ(m_store->GetDefaultFolder(olFolderSentMail)->Name(), u"Sent Items"_s);
    EXPECT_THROW(m_store->GetDefaultFolder(6), mm::Error);

    const auto second = LocalStore::open(m_store->root());
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().contains(u"in use"_s)) << second.error().toStdString();
}

TEST_F(LocalStoreTest, MailSubFoldersAreAddedOnceAndListedInOneOrder)
{
    auto sent = m_store->GetDefaultFolder(olFolderSentMail);
    for (const QString &name : {u"beta"_s, u"Alpha"_s, u"Corvane Mass Mailer"_s})
        sent->Folders().Add(name);
    EXPECT_THROW(sent->Folders().Add(u"Alpha"_s), mm::Error);
    // Names that cannot be a subfolder of their own: empty, the folder itself, its parent, a
    // nested path, and cur, which a Maildir uses for its messages.
    for (const QString &bad : {QString(), u"."_s, u".."_s, u"a/b"_s, u"cur"_s})
        EXPECT_THROW(sent->Folders().Add(bad), mm::Error) << bad.toStdString();

    ASSERT_EQ(sent->Folders().Count(), 3);
    // Items count from 1 and are ordered without regard to case: by character code "Corvane Mass
    // Mailer" would come before "beta".
    EXPECT_EQ(sent->Folders().Item(1)->Name(), u"Alpha"_s);
    EXPECT_EQ(sent->Folders().Item(2)->Name(), u"beta"_s);
    EXPECT_EQ(sent->Folders().Item(3)->Name(), u"Corvane Mass Mailer"_s);
    EXPECT_THROW(sent->Folders().Item(4), mm::Error);
}

TEST_F(LocalStoreTest, SentCopiesLeaveInOrderWithoutBccOnTheWireAndAreFiledInTheirFolder)
{
    auto folder = std::dynamic_pointer_cast<MailFolder>(
        m_store->GetDefaultFolder(olFolderSentMail)->Folders().Add(u"Corvane Mass Mailer"_s));
    auto templ = draft(u"Offer"_s);
    templ->setSaveSentMessageFolder(folder);

    auto pack = templ->Copy();
    pack->setTo(u"me@example.org"_s);
    pack->setBCC(u"b1@example.org;b2@example.org"_s);
    send(pack, {});
    send(templ->Copy(), {u"c@example.org"_s});
    EXPECT_EQ(m_store->outbox().waitingCount(), 2);
    deliver();

    ASSERT_EQ(m_transport.submitted.size(), 2);
    const auto &first = m_transport.submitted.at(0);
    EXPECT_EQ(first.envelope.sender, u"ann@example.org"_s);
    // The envelope joins To and Bcc, so hidden recipients are served although the wire text has no
    // Bcc header.
    EXPECT_EQ(first.envelope.recipients, (QStringList{u"me@example.org"_s, u"b1@example.org"_s, u"b2@example.org"_s}));
    EXPECT_FALSE(first.wire.contains("Bcc:")) << first.wire.constData();
    EXPECT_FALSE(first.wire.contains("X-Corvane")) << first.wire.constData();
    EXPECT_EQ(m_transport.submitted.at(1).envelope.recipients, QStringList{u"c@example.org"_s});
    // Both copies stem from one template, yet each must leave with its own message id.
    EXPECT_NE(MimeMessage::parse(first.wire)->messageId(),
              MimeMessage::parse(m_transport.submitted.at(1).wire)->messageId());

    EXPECT_EQ(m_store->outbox().waitingCount(), 0);
    EXPECT_EQ(subjectsIn(u"Sent Items/Corvane Mass Mailer"_s), (QStringList{u"Offer"_s, u"Offer"_s}));
    const auto filed = MimeMessage::readFile(maildir::messageFiles(folder->path()).first());
    EXPECT_EQ(filed->addresses(AddressField::Bcc), (QStringList{u"b1@example.org"_s, u"b2@example.org"_s}));
    EXPECT_TRUE(templ->To().isEmpty());   // sending a copy leaves the template alone
}

TEST_F(LocalStoreTest, AFoldedBccListNeverReachesTheWire)
{
    // Fifty addresses make 9 times 19 plus 41 times 20, or 991 characters, and 1040 with 49
    // separators. That is beyond the 998 a mail header line may have, so the header must be
    // folded. Removing only its first line would leave continuation lines with hidden addresses on
    // the wire.
    QStringList bcc;
    for (int i = 1; i <= 50; ++i)
        bcc.append(u"hidden%1@example.org"_s.arg(i));
    auto pack = draft(u"Pack"_s);
    pack->setTo(u"me@example.org"_s);
    pack->setBCC(bcc.join(u';'));
    send(pack, {});
    deliver();

    ASSERT_EQ(m_transport.submitted.size(), 1);
    const QByteArray wire = m_transport.submitted.first().wire;
    EXPECT_FALSE(wire.contains("hidden")) << wire.constData();
    EXPECT_TRUE(wire.contains("To: me@example.org\r\n")) << wire.constData();
    EXPECT_TRUE(wire.contains("Subject: Pack\r\n")) << wire.constData();
    EXPECT_EQ(m_transport.submitted.first().envelope.recipients.size(), 51);
    const auto filed = MimeMessage::readFile(
        maildir::messageFiles(m_store->mailFolder(u"Sent Items"_s)->path()).first());
    EXPECT_EQ(filed->addresses(AddressField::Bcc), bcc);
}

TEST_F(LocalStoreTest, RecipientsAreEnumeratedAndDeletedOneByOne)
{
    auto item = draft(u"R"_s);
    item->setTo(u"a@x.org; b@x.org"_s);
    item->setCC(u"c@x.org"_s);
    item->setBCC(u"d@x.org"_s);
    auto safe = createObject<SafeMailItem>(*m_factory, progIdSafeMailItem);
    safe->setItem(item);
    ASSERT_EQ(safe->Recipients().Count(), 4);
    // Numbering runs through To, CC and BCC in turn: a and b are 1 and 2, so c is 3.
    EXPECT_EQ(safe->Recipients().Item(3)->Address(), u"c@x.org"_s);
    // Deleting renumbers the rest, so taking item 1 until none is left reaches all four; counting
    // an index upwards would skip entries.
    while (safe->Recipients().Count() > 0)
        safe->Recipients().Item(1)->Delete();
    EXPECT_TRUE(item->To().isEmpty());
    EXPECT_TRUE(item->CC().isEmpty());
    EXPECT_TRUE(item->BCC().isEmpty());
    EXPECT_THROW(safe->Send(), mm::Error);   // nobody to send to
    EXPECT_EQ(m_store->outbox().waitingCount(), 0);
}

TEST_F(LocalStoreTest, ARefusedMessageGoesToFailedWithTheReplyAndLaterOnesStillLeave)
{
    send(draft(u"one"_s), {u"a@x.org"_s});
    send(draft(u"two"_s), {u"bad@x.org"_s});
    send(draft(u"three"_s), {u"c@x.org"_s});
    // Answers are used in order of submission; "three" finds the script used up and is accepted.
    m_transport.script = {{Status::Accepted, {}}, {Status::PermanentFailure, u"550 no such user"_s}};

    deliver();
    ASSERT_EQ(m_delivery->outcomes.size(), 3);
    EXPECT_EQ(m_delivery->outcomes[1].kind, host::DeliveryOutcome::Kind::Refused);
    EXPECT_EQ(m_delivery->outcomes[1].reply, u"550 no such user"_s);
    EXPECT_EQ(subjectsIn(u"Sent Items"_s), (QStringList{u"one"_s, u"three"_s}));
    EXPECT_EQ(subjectsIn(u"Failed"_s), QStringList{u"two"_s});
    const auto failed = MimeMessage::readFile(maildir::messageFiles(m_store->mailFolder(u"Failed"_s)->path()).first());
    EXPECT_EQ(failed->header(u"X-Corvane-Failure"_s), u"550 no such user"_s);
    EXPECT_EQ(m_store->outbox().waitingCount(), 0);
}

TEST_F(LocalStoreTest, ATransientFailureKeepsTheMessageWaitingAndTheNextOneStillLeaves)
{
    send(draft(u"one"_s), {u"a@x.org"_s});
    send(draft(u"two"_s), {u"b@x.org"_s});
    m_transport.script = {{Status::TransientFailure, u"451 try later"_s}};
    deliver();
    EXPECT_EQ(subjectsIn(u"Sent Items"_s), QStringList{u"two"_s});
    EXPECT_EQ(m_store->outbox().waitingCount(), 1);
    ASSERT_EQ(m_delivery->outcomes.size(), 2);
    EXPECT_EQ(m_delivery->outcomes[0].kind, host::DeliveryOutcome::Kind::Deferred);
    EXPECT_TRUE(m_delivery->outcomes[0].nextAttempt > QDateTime::currentDateTimeUtc());

    deliver();   // not due yet: nothing is tried before the back-off
    // Only "two" counts here: the deferred attempt is not in the list, and an early retry of "one"
    // would find the script used up, be accepted and make it 2.
    EXPECT_EQ(m_transport.submitted.size(), 1);
}

TEST_F(LocalStoreTest, MessagesLeftInFlightAreKeptAsideUntilTheUserDecides)
{
    send(draft(u"maybe"_s), {u"a@x.org"_s});
    send(draft(u"other"_s), {u"b@x.org"_s});
    // What a run killed right after handing "maybe" to the server leaves behind.
    const QString waiting = maildir::messageFiles(m_store->outbox().path()).first();
    const QString name = QFileInfo(waiting).fileName();
    ASSERT_TRUE(QFile::rename(waiting, m_store->outbox().path() + u"/.inflight/"_s + name));

    // Recovery sets the message apart from the automatic queue and returns how many it found, so
    // the deliver() below sends only "other".
    EXPECT_EQ(m_store->outbox().recoverInFlight(QDateTime::currentDateTimeUtc()), 1);
    deliver();
    EXPECT_EQ(subjectsIn(u"Sent Items"_s), QStringList{u"other"_s});   // never resent by itself
    const auto doubtful = m_store->outbox().inDoubt();
    ASSERT_EQ(doubtful.size(), 1);
    EXPECT_EQ(doubtful.first().subject, u"maybe"_s);
    EXPECT_EQ(doubtful.first().recipients, QStringList{u"a@x.org"_s});

    // An id is a plain name; one that carries a path is refused with an error result.
    EXPECT_FALSE(m_store->outbox().resend(u"../x"_s).ok());
    ASSERT_TRUE(m_store->outbox().resend(doubtful.first().id).ok());
    deliver();
    // The list follows the order of the files, not that of leaving: "maybe" left last but stands
    // first.
    EXPECT_EQ(subjectsIn(u"Sent Items"_s), (QStringList{u"maybe"_s, u"other"_s}));
    EXPECT_TRUE(m_store->outbox().inDoubt().isEmpty());
}

TEST_F(LocalStoreTest, FactoryCreationsByName)
{
    EXPECT_NE(createObject<SafeContactItem>(*m_factory, progIdSafeContactItem), nullptr);
    EXPECT_THROW(createObject<Application>(*m_factory, progIdApplication), mm::Error);   // no host window here
    EXPECT_THROW(createObject<MAPIUtils>(*m_factory, u"Redemption.Nothing"_s), mm::Error);
    // The name is known, but the object it makes is not a MAPIUtils, so createObject must throw
    // instead of returning null.
    EXPECT_THROW(createObject<MAPIUtils>(*m_factory, progIdSafeMailItem), mm::Error);   // wrong kind
}

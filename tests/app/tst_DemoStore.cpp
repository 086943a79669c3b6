// The demo data that `make run` puts into a new mail store.

#include "DemoStore.h"
#include "QtPrinters.h"
#include "host/Items.h"
#include "host/local/ContactFolder.h"
#include "host/local/MimeMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs createDemoStore on temporary folders and reads the outcome back through the host's own
// contact folder and message classes. The tally is filled by one recursive walk over the contacts
// tree, which the first test compares with lower and upper limits instead of exact contents. The
// other tests cover the two cases where data is already there: foreign contacts give an empty
// draft path, an earlier demo store gives the path of its draft again.
struct Tally {
    int folders = 0;
    int contacts = 0;
    int groups = 0;
    int unreadable = 0;
};

// Adds this folder and everything below it to the tally, so the caller passes a zeroed one. The
// folder handed in counts as well.
void count(host::Folder &folder, Tally &tally)
{
    ++tally.folders;
    // Items and folders are numbered from 1 to Count, as in the Outlook object model.
    for (int i = 1; i <= folder.Items().Count(); ++i) {
        try {
            const auto item = folder.Items().Item(i);
            // Whatever is not a contact is taken for a group.
            item->Class() == host::olContact ? ++tally.contacts : ++tally.groups;
        } catch (const std::exception &) {
            // An item that throws is counted and the walk goes on, so one bad file shows up as a
            // number instead of ending the test.
            ++tally.unreadable;
        }
    }
    for (int i = 1; i <= folder.Folders().Count(); ++i)
        count(*folder.Folders().Item(i), tally);
}

TEST(DemoStore, ANewStoreGetsAContactsTreeAndADraftWithPlaceholders)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(u"store"_s);

    const auto draft = app::createDemoStore(root);

    ASSERT_TRUE(draft) << draft.error().toStdString();
    EXPECT_EQ(*draft, root + u"/Drafts/cur/demo-draft.eml"_s);
    host::local::ContactFolder contacts(root + u"/Contacts"_s);
    Tally tally;
    count(contacts, tally);
    // The six include the Contacts folder itself.
    EXPECT_GE(tally.folders, 6);
    EXPECT_GE(tally.contacts, 25);
    EXPECT_LE(tally.contacts, 35);
    EXPECT_EQ(tally.groups, 1);
    EXPECT_EQ(tally.unreadable, 0);

    const auto message = host::local::MimeMessage::readFile(*draft);
    ASSERT_TRUE(message) << message.error().toStdString();
    for (const QString &placeholder :
         {u"#EMail#"_s, u"#Name#"_s, u"#Surname#"_s, u"#Company#"_s, u"#Title#"_s, u"#FullName#"_s}) {
        // The subject is joined to both bodies, so a placeholder that stands in the subject alone
        // passes both checks.
        EXPECT_TRUE((message->subject() + message->plainBody()).contains(placeholder)) << placeholder.toStdString();
        EXPECT_TRUE((message->subject() + message->htmlBody()).contains(placeholder)) << placeholder.toStdString();
    }
}

TEST(DemoStore, AStoreThatHasContactsIsLeftAlone)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(u"store"_s);
    ASSERT_TRUE(QDir().mkpath(root + u"/Contacts"_s));
    QFile own(root + u"/Contacts/mine.vcf"_s);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Me\r\nEMAIL:me@example.com\r\nEND:VCARD\r\n");
    own.close();

    const auto draft = app::createDemoStore(root);

    ASSERT_TRUE(draft) << draft.error().toStdString();
    // Success with an empty path means that there is no demo draft to open.
    EXPECT_TRUE(draft->isEmpty());
    EXPECT_EQ(QDir(root + u"/Contacts"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{u"mine.vcf"_s});
}

TEST(DemoStore, TheSecondRunFindsTheDraftOfTheFirst)
{
    QTemporaryDir folder;
    const QString root = folder.filePath(u"store"_s);
    const auto first = app::createDemoStore(root);
    ASSERT_TRUE(first);

    const auto second = app::createDemoStore(root);

    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
}

}   // namespace

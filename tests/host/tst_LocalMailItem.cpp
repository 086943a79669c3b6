/*
 * Checks the mail item that stands on top of a MimeMessage: its properties write into the message
 * and read back from it, in tidied form for address lists. Copying yields a separate item whose
 * later changes leave the source untouched, though the sent folder is shared through a shared_ptr.
 * Closing is passed on through the onClose hook, when one is set, with the requested mode.
 */
#include "QtPrinters.h"
#include "host/Error.h"
#include "host/local/LocalMailItem.h"

#include <gtest/gtest.h>

using host::local::AddressField;
using host::local::Attachment;
using host::local::LocalMailItem;
using host::local::MimeMessage;

namespace {

// A sent-items folder that these tests only hand around.
class HandedFolder final : public host::Folder
{
public:
    QString Name() const override { return u"Projects"_s; }
    host::FolderCollection &Folders() override { throw mm::Error(u"not used by these tests"_s); }
    host::ItemCollection &Items() override { throw mm::Error(u"not used by these tests"_s); }
};

}   // namespace

TEST(LocalMailItem, IsAMailItem)
{
    const LocalMailItem item;
    // Pins the plain number, whereas the copy test compares with host::olMail, so a changed
    // constant cannot go unnoticed.
    EXPECT_EQ(item.Class(), 43);
    EXPECT_EQ(item.TypeName(), u"MailItem"_s);
    EXPECT_EQ(item.SaveSentMessageFolder(), nullptr);
    EXPECT_FALSE(item.message().hasHtmlBody());
}

TEST(LocalMailItem, PropertiesReadAndWriteTheMessage)
{
    LocalMailItem item;
    item.setSubject(u"Merhaba #Name#"_s);
    item.setBody(u"Dear #Name#"_s);
    item.setTo(u"a@x.org;b@y.org , c@z.org"_s);
    item.setCC(u"d@x.org"_s);
    item.setBCC(u" e@x.org ; ; f@y.org"_s);

    EXPECT_EQ(item.Subject(), u"Merhaba #Name#"_s);
    EXPECT_EQ(item.Body(), u"Dear #Name#"_s);
    EXPECT_TRUE(item.HTMLBody().isEmpty());
    EXPECT_EQ(item.To(), u"a@x.org; b@y.org; c@z.org"_s);
    EXPECT_EQ(item.CC(), u"d@x.org"_s);
    EXPECT_EQ(item.BCC(), u"e@x.org; f@y.org"_s);
    EXPECT_EQ(item.message().addresses(AddressField::Bcc), (QStringList{u"e@x.org"_s, u"f@y.org"_s}));
    EXPECT_EQ(item.message().subject(), u"Merhaba #Name#"_s);

    item.setHTMLBody(u"<p>Dear <b>Ay\u015fe</b></p>"_s);
    EXPECT_EQ(item.HTMLBody(), u"<p>Dear <b>Ay\u015fe</b></p>"_s);
    // Setting the HTML body replaces the plain text too: Body() is now the HTML's text without its
    // tags, not the earlier "Dear #Name#".
    EXPECT_EQ(item.Body(), u"Dear Ay\u015fe"_s);

    item.setTo(QString());
    EXPECT_TRUE(item.To().isEmpty());
    EXPECT_TRUE(item.message().addresses(AddressField::To).isEmpty());
}

TEST(LocalMailItem, CopyIsIndependentAndKeepsFormatAttachmentsAndSentFolder)
{
    const auto folder = std::make_shared<HandedFolder>();
    MimeMessage message;
    message.setSubject(u"Template"_s);
    message.setHtmlBody(u"<p>Dear #Name#</p>"_s);
    message.addAttachment({u"a.txt"_s, u"text/plain"_s, "attached"});
    message.setAddresses(AddressField::To, u"to@example.org"_s);
    LocalMailItem original(message, folder);
    int closed = 0;
    // The lambda holds closed by reference, and the copy must not inherit it: were the hook
    // copied, the Close on the copy would raise the count to 1.
    original.onClose = [&closed](int) { ++closed; };

    const auto copy = original.Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Class(), host::olMail);
    EXPECT_EQ(copy->SaveSentMessageFolder(), folder);
    EXPECT_EQ(copy->HTMLBody(), original.HTMLBody());
    EXPECT_EQ(copy->Body(), u"Dear #Name#"_s);
    // Cast to a reference, so a copy of another type throws std::bad_cast instead of yielding a
    // null pointer.
    const auto &copied = dynamic_cast<LocalMailItem &>(*copy).message();
    ASSERT_EQ(copied.attachments().size(), 1);
    EXPECT_EQ(copied.attachments()[0].data, QByteArray("attached"));

    copy->setSubject(u"Merged"_s);
    copy->setHTMLBody(u"<p>Dear Ann</p>"_s);
    copy->setTo(u"ann@example.org"_s);
    copy->setSaveSentMessageFolder(nullptr);
    copy->Close(host::olDiscard);   // the copy has no window
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(original.Subject(), u"Template"_s);
    EXPECT_EQ(original.Body(), u"Dear #Name#"_s);
    EXPECT_EQ(original.To(), u"to@example.org"_s);
    EXPECT_EQ(original.SaveSentMessageFolder(), folder);
    EXPECT_EQ(original.message().attachments().size(), 1);
}

TEST(LocalMailItem, CloseTellsTheMessageWindowHowToClose)
{
    LocalMailItem item;
    item.Close(host::olSave);   // no window: nothing happens

    QList<int> modes;
    item.onClose = [&modes](int mode) { modes.append(mode); };
    item.Close(host::olDiscard);
    item.Close(host::olPromptForSave);
    EXPECT_EQ(modes, (QList<int>{host::olDiscard, host::olPromptForSave}));
}

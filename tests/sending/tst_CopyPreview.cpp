/*
 * Checks that the page-by-page preview of a mailing shows the same texts, recipients and files as
 * the copies made for sending. The tests take a template from the fixture, wrap it with a list of
 * three people in a PlannedRun and look at the pages, which count from 0 while the sending code
 * counts rows from 1. page() gives what is displayed and copy() the mail item behind it; one test
 * sends such an item and compares the message that reached the transport with its page.
 */
#include "SendFixture.h"
#include "sending/CopyPreview.h"

#include <QDir>
#include <QFile>

using sending::CopyPreview;
using sending::PlannedRun;
using sending::SendList;

namespace {

// Bob's row has an ampersand in the name and no city, so one row shows both the escaping and the
// report of empty values.
const SendList people{{u"Email"_s, u"Name"_s, u"City"_s},
                      {{u"ann@example.org"_s, u"Ann"_s, u"Paris"_s},
                       {u"bob@example.org"_s, u"Bob & Co"_s, QString()},
                       {u"cem@example.org"_s, u"Cem"_s, u"Rome"_s}}};

// Takes subject and body from the item at the time of the call, so the template must be complete
// before. The 0 after the pack size is the limit of recipients per message, here none.
PlannedRun planned(const std::shared_ptr<host::MailItem> &item, bool isHTML, bool merge, bool perRecipient = true,
                   qint32 packSize = 0)
{
    return {item->Subject(), isHTML ? item->HTMLBody() : item->Body(), people, merge, perRecipient, packSize, 0, {}};
}

}   // namespace

class CopyPreviewTest : public SendFixture
{
protected:
    void SetUp() override { openStore(m_transport); }
    ScriptedTransport m_transport;
};

TEST_F(CopyPreviewTest, AnHtmlMergeShowsEachRowsCopyWithItsMissingValues)
{
    auto item = templ(u"#Name# in #City#"_s, u"<p>Dear #Name# from #City#, #Zip#</p>"_s);
    item->message().addAttachment({u"offer.pdf"_s, u"application/pdf"_s, "%PDF-1.4"});
    const CopyPreview preview(item, true, planned(item, true, true), u"me@example.org"_s);
    ASSERT_EQ(preview.count(), 3);

    // Page 1 is the second row. The empty City leaves "in " at the end of the subject and is
    // listed in emptyFields; Zip has no column, so its placeholder stays in the text and is listed
    // in unmatched. The ampersand is escaped in the HTML body but not in the subject.
    const auto bob = preview.page(1);
    EXPECT_EQ(bob.to, u"bob@example.org"_s);
    EXPECT_TRUE(bob.bcc.isEmpty());
    EXPECT_EQ(bob.subject, u"Bob & Co in "_s);
    EXPECT_EQ(bob.body, u"<p>Dear Bob &amp; Co from , #Zip#</p>"_s);
    EXPECT_EQ(bob.unmatched, QStringList{u"Zip"_s});
    EXPECT_EQ(bob.emptyFields, QStringList{u"City"_s});
    EXPECT_TRUE(preview.page(0).emptyFields.isEmpty());
    EXPECT_EQ(preview.pageOf(u"CEM@example.org"_s), 2);
    // An unknown address gives page 0, the same answer as for the first recipient, so the result
    // can't tell whether the address was found.
    EXPECT_EQ(preview.pageOf(u"nobody@example.org"_s), 0);
    EXPECT_EQ(bob.attachments, QStringList{u"offer.pdf"_s});
}

// Each row's page names its own files and Cc, and says when the row gets no copy.
TEST_F(CopyPreviewTest, EachPageShowsTheRowsOwnFilesAndCc)
{
    const QString folder = m_dir.filePath(u"list"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/invoices"_s));
    // Bob gets no file, which makes his the row with a problem.
    for (const char *name : {"Ann", "Cem"}) {
        QFile file(folder + u"/invoices/"_s + QString::fromUtf8(name) + u".pdf"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF");
    }
    auto item = templ(u"Invoice"_s);
    item->message().addAttachment({u"terms.txt"_s, u"text/plain"_s, "terms"});
    PlannedRun run = planned(item, false, true);
    // A new column needs a value in each row, if only an empty one, since a row shorter than the
    // headers makes merging raise an error.
    run.list.headers.append(u"Boss"_s);
    run.list.rows[0].append(u"boss@example.org; bad@@x"_s);
    run.list.rows[1].append(QString());
    run.list.rows[2].append(QString());
    // The file pattern is filled in per row and looked up under the folder: for Ann it becomes
    // invoices/Ann.pdf.
    run.extras = {{}, u"invoices/#Name#.pdf"_s, u"Boss"_s, folder};
    const CopyPreview preview(item, false, run, u"me@example.org"_s);

    const auto ann = preview.page(0);
    EXPECT_EQ(ann.attachments, (QStringList{u"terms.txt"_s, u"Ann.pdf"_s}));
    EXPECT_EQ(ann.cc, QStringList{u"boss@example.org"_s});   // as the copy carries it: the invalid one left out
    EXPECT_TRUE(ann.problem.isEmpty());
    const auto bob = preview.page(1);   // "Bob & Co.pdf" is not there
    EXPECT_TRUE(bob.problem.contains(u"Bob & Co.pdf"_s)) << bob.problem.toStdString();
    // A row with a problem still has a page, but its copy is null, so callers have to check before
    // they send it.
    EXPECT_EQ(preview.copy(1), nullptr);
    EXPECT_EQ(preview.copy(0)->CC(), u"boss@example.org"_s);
}

// What the preview shows is what is sent: the copy of a page, sent, carries the page's texts.
TEST_F(CopyPreviewTest, ThePagesCopyIsWhatLeaves)
{
    auto item = templ(u"Hi #Name#"_s);
    const CopyPreview preview(item, false, planned(item, false, true), u"me@example.org"_s);
    const auto page = preview.page(2);
    EXPECT_EQ(page.body, u"Dear Cem"_s);
    sending::sendCopy(*m_factory, preview.copy(2), page.to);
    ASSERT_EQ(m_transport.submitted.size(), 1);
    const auto message = host::local::MimeMessage::parse(m_transport.submitted[0].wire).value();
    EXPECT_EQ(message.subject(), page.subject);
    // Only the parsed body is trimmed, so white space around the text on the wire does not count
    // as a difference.
    EXPECT_EQ(message.plainBody().trimmed(), page.body);
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, QStringList{u"cem@example.org"_s});
}

TEST_F(CopyPreviewTest, WithoutMergingEveryPlaceholderIsMissing)
{
    auto item = templ(u"Hi #Name#"_s);
    const CopyPreview preview(item, false, planned(item, false, false), u"me@example.org"_s);
    EXPECT_EQ(preview.page(0).subject, u"Hi #Name#"_s);
    // Name does have a column, yet it counts as missing, because nothing is filled in when merging
    // is off.
    EXPECT_EQ(preview.page(0).unmatched, QStringList{u"Name"_s});
    EXPECT_TRUE(preview.page(1).emptyFields.isEmpty());
}

TEST_F(CopyPreviewTest, BccPacksShowTheOwnAddressInToAndThePackInBcc)
{
    auto item = templ(u"News"_s);
    const CopyPreview preview(item, false, planned(item, false, false, false, 2), u"me@example.org"_s);
    // Three people in packs of two make two pages: Ann and Bob, then Cem alone. pageOf() gives the
    // page of the pack that holds the address. A pack size of 0 can't divide the list and raises
    // an error.
    ASSERT_EQ(preview.count(), 2);
    EXPECT_EQ(preview.page(0).to, u"me@example.org"_s);
    EXPECT_EQ(preview.page(0).bcc, (QStringList{u"ann@example.org"_s, u"bob@example.org"_s}));
    EXPECT_EQ(preview.page(1).bcc, QStringList{u"cem@example.org"_s});
    EXPECT_EQ(preview.pageOf(u"cem@example.org"_s), 1);
    EXPECT_EQ(preview.copy(1)->BCC(), u"cem@example.org"_s);
    EXPECT_THROW(CopyPreview(item, false, planned(item, false, false, false, 0), u"me@example.org"_s), mm::Error);
}

#include "SendFixture.h"
#include "sending/PreSendCheck.h"
#include "sending/RowCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using host::local::AddressField;
using host::local::MimeMessage;

// The copies of one row as they leave: sent through the real store and Outbox to a recording
// transport, then read back from the bytes the transport was handed.
class RowCopyTest : public SendFixture
{
protected:
    void SetUp() override { openStore(m_transport); }

    MimeMessage sent(const std::shared_ptr<host::MailItem> &copy, const QString &recipient)
    {
        sending::sendCopy(*m_factory, copy, recipient);
        EXPECT_EQ(m_transport.submitted.size(), 1);
        return MimeMessage::parse(m_transport.submitted.value(0).wire).value();
    }

    ScriptedTransport m_transport;
};

struct WireCase {
    const char *name;
    QString value;
    QString inHtml;   // how the HTML part carries it
    friend void PrintTo(const WireCase &c, std::ostream *os) { *os << c.name; }
};

class HtmlValuesOnTheWire : public RowCopyTest, public testing::WithParamInterface<WireCase>
{};

// The HTML part carries the value as text, the plain-text part and the subject the value itself.
TEST_P(HtmlValuesOnTheWire, AreTextInTheHtmlPartAndThemselvesInThePlainPart)
{
    const WireCase &c = GetParam();
    const sending::SendList list{{u"EMail"_s, u"Company"_s}, {{u"ann@example.org"_s, c.value}}};
    const sending::RowCopy copies(templ(u"For #Company#"_s, u"<p title=\"#Company#\">At #Company# we</p>"_s), true,
                                  true, list.headers);
    const MimeMessage message = sent(copies.forRow(list, 1).item, u"ann@example.org"_s);

    EXPECT_EQ(message.subject(), u"For "_s + c.value);
    EXPECT_TRUE(message.htmlBody().contains(u"<p title=\""_s + c.inHtml + u"\">At "_s + c.inHtml + u" we</p>"_s))
        << message.htmlBody().toStdString();
    EXPECT_TRUE(message.plainBody().contains(u"At "_s + c.value + u" we"_s)) << message.plainBody().toStdString();
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, QStringList{u"ann@example.org"_s});
}

INSTANTIATE_TEST_SUITE_P(
    Table, HtmlValuesOnTheWire,
    testing::Values(WireCase{"script", u"<script>alert(1)</script>"_s, u"&lt;script&gt;alert(1)&lt;/script&gt;"_s},
                    WireCase{"ampersand", u"Smith & Jones"_s, u"Smith &amp; Jones"_s},
                    WireCase{"quotes", u"\"Best\" O'Neil"_s, u"&quot;Best&quot; O&#39;Neil"_s},
                    WireCase{"attribute_breaking", u"x\" onerror=\"alert(1)"_s, u"x&quot; onerror=&quot;alert(1)"_s},
                    WireCase{"closing_markup", u"</p><a href=javascript:alert(1)>"_s,
                             u"&lt;/p&gt;&lt;a href=javascript:alert(1)&gt;"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RowCopyTest, APlainBodyTakesValuesAsTheyAreAndTheTemplateStaysAsItWas)
{
    const sending::SendList list{{u"EMail"_s, u"Name"_s}, {{u"ann@example.org"_s, u"<b>Ann</b> & co"_s}}};
    auto item = templ(u"Hi #Name#"_s);
    const MimeMessage message = sent(sending::RowCopy(item, false, true, list.headers).forRow(list, 1).item,
                                     u"ann@example.org"_s);
    EXPECT_TRUE(message.plainBody().contains(u"Dear <b>Ann</b> & co"_s)) << message.plainBody().toStdString();
    EXPECT_FALSE(message.hasHtmlBody());
    EXPECT_EQ(item->Subject(), u"Hi #Name#"_s);
    EXPECT_EQ(item->To(), u"old@example.org"_s);   // the template keeps its recipients: only the copy loses them
}

TEST_F(RowCopyTest, ATestCopyGoesToTheOwnAddressAloneAndIsFiledInSentItems)
{
    auto item = templ(u"Hi #Name#"_s);
    ASSERT_TRUE(host::local::maildir::create(m_store->root() + u"/Sent Items/Mailing"_s).ok());
    item->setSaveSentMessageFolder(m_store->mailFolder(u"Sent Items/Mailing"_s));   // where a run's copies go
    const sending::SendList list{{u"EMail"_s, u"Name"_s}, {{u"ann@example.org"_s, u"Ann"_s}}};
    auto copy = sending::RowCopy(item, false, true, list.headers).forRow(list, 1).item;
    sending::sendTestCopy(*m_factory, copy, u"me@example.org"_s);

    ASSERT_EQ(m_transport.submitted.size(), 1);
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, QStringList{u"me@example.org"_s});
    const MimeMessage message = MimeMessage::parse(m_transport.submitted[0].wire).value();
    EXPECT_EQ(message.subject(), u"Hi Ann"_s);
    EXPECT_EQ(message.addresses(AddressField::To), QStringList{u"me@example.org"_s});
    EXPECT_EQ(sentItems().size(), 1);
    EXPECT_TRUE(sentItems(u"Sent Items/Mailing"_s).isEmpty());
    EXPECT_THROW(sending::sendTestCopy(*m_factory, item->Copy(), u" "_s),
                 mm::Error);   // no own address: said, not sent
    EXPECT_EQ(m_transport.submitted.size(), 1);
}

// Each row's own files, named by a field (";" between them, relative to the list's folder or
// absolute) and by a pattern, travel byte for byte with that row's copy and no other; the
// row's Cc goes in the header and the envelope.
TEST_F(RowCopyTest, EachRowCarriesItsOwnFilesAndCc)
{
    const QString folder = m_dir.filePath(u"list"_s);
    ASSERT_TRUE(QDir().mkpath(folder + u"/invoices"_s));
    const auto write = [](const QString &path, const QByteArray &data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    QByteArray binary(70000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7 + i / 256) & 0xFF);
    write(folder + u"/invoices/17.pdf"_s, binary);
    write(folder + u"/invoices/18.pdf"_s, "eighteen");
    write(folder + u"/terms.txt"_s, "terms\r\nline 2\n");
    write(m_dir.filePath(u"elsewhere.txt"_s), "absolute");

    const sending::SendList list{
        {u"EMail"_s, u"Id"_s, u"Files"_s, u"Manager"_s},
        {{u"ann@example.org"_s, u"17"_s, u"terms.txt; "_s + m_dir.filePath(u"elsewhere.txt"_s), u"boss@example.org"_s},
         {u"bob@example.org"_s, u"18"_s, QString(), u"b1@example.org, b2@example.org"_s}}};
    auto item = templ(u"Invoice #Id#"_s);
    const sending::RowCopy copies(item, false, true, list.headers,
                                  {u"Files"_s, u"invoices/#Id#.pdf"_s, u"Manager"_s, folder});

    const sending::BuiltCopy ann = copies.forRow(list, 1);
    ASSERT_TRUE(ann.problem.isEmpty()) << ann.problem.toStdString();
    ASSERT_EQ(ann.files.size(), 3);
    EXPECT_EQ(ann.files[2].size, binary.size());
    EXPECT_EQ(ann.files[2].sha256, QCryptographicHash::hash(binary, QCryptographicHash::Sha256).toHex());
    const MimeMessage first = sent(ann.item, u"ann@example.org"_s);
    const QList<host::local::Attachment> files = first.attachments();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].fileName, u"terms.txt"_s);
    EXPECT_EQ(files[0].data, QByteArray("terms\r\nline 2\n"));
    EXPECT_EQ(files[1].data, QByteArray("absolute"));
    EXPECT_EQ(files[2].fileName, u"17.pdf"_s);
    EXPECT_EQ(files[2].mimeType, u"application/pdf"_s);
    EXPECT_EQ(files[2].data, binary);
    EXPECT_EQ(first.addresses(AddressField::Cc), QStringList{u"boss@example.org"_s});
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, (QStringList{u"ann@example.org"_s, u"boss@example.org"_s}));

    m_transport.submitted.clear();
    const MimeMessage second = sent(copies.forRow(list, 2).item, u"bob@example.org"_s);
    ASSERT_EQ(second.attachments().size(), 1);
    EXPECT_EQ(second.attachments()[0].data, QByteArray("eighteen"));
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients,
              (QStringList{u"bob@example.org"_s, u"b1@example.org"_s, u"b2@example.org"_s}));
    EXPECT_TRUE(item->AttachmentNames().isEmpty());   // the template keeps none of them
}

// A file that cannot be read gives the row no copy, with the reason; a value never leads the
// pattern out of its folder.
TEST_F(RowCopyTest, ARowWhoseFileIsMissingGetsNoCopy)
{
    const QString folder = m_dir.filePath(u"list"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile secret(m_dir.filePath(u"secret.pdf"_s));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    const sending::SendList list{{u"EMail"_s, u"Id"_s}, {{u"a@example.org"_s, u"../secret"_s}}};
    const sending::RowCopy copies(templ(u"x"_s), false, true, list.headers, {{}, u"#Id#.pdf"_s, {}, folder});
    EXPECT_EQ(copies.files(list, 1), QStringList{folder + u"/.._secret.pdf"_s});
    const sending::BuiltCopy built = copies.forRow(list, 1);
    EXPECT_EQ(built.item, nullptr);
    EXPECT_TRUE(built.problem.contains(u".._secret.pdf"_s)) << built.problem.toStdString();
}

// A picture the HTML body shows from a local file travels inside each copy, once, as a
// related part the body names by "cid:"; a picture from the internet stays a link.
TEST_F(RowCopyTest, LocalPicturesTravelInsideEachCopy)
{
    const QString logo = m_dir.filePath(u"logo.png"_s);
    {
        QFile file(logo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    }
    const QString html =
        u"<p>Hi #Name#</p><img src=\"%1\"><img src='file://%1'><img src=\"https://x.example/a.png\">"_s.arg(logo);
    auto item = templ(u"Hi"_s, html);
    const sending::SendList list{{u"EMail"_s, u"Name"_s}, {{u"ann@example.org"_s, u"Ann"_s}}};
    const sending::RowCopy copies(item, true, true, list.headers);
    ASSERT_EQ(copies.pictures().size(), 1);
    EXPECT_EQ(copies.remotePictures(), QStringList{u"https://x.example/a.png"_s});

    const MimeMessage message = sent(copies.forRow(list, 1).item, u"ann@example.org"_s);
    const QString id = copies.pictures().first().contentId;
    EXPECT_EQ(message.htmlBody().count(u"src=\"cid:"_s + id + u'"'), 1) << message.htmlBody().toStdString();
    EXPECT_EQ(message.htmlBody().count(u"src='cid:"_s + id + u'\''), 1);
    EXPECT_TRUE(message.htmlBody().contains(u"<p>Hi Ann</p>"_s));
    EXPECT_TRUE(message.htmlBody().contains(u"https://x.example/a.png"_s));
    const auto inline_ = message.inlineParts();
    ASSERT_EQ(inline_.size(), 1);
    EXPECT_EQ(inline_[0].first, id);
    EXPECT_EQ(inline_[0].second.mimeType, u"image/png"_s);
    EXPECT_TRUE(message.attachments().isEmpty());
    EXPECT_TRUE(m_transport.submitted[0].wire.contains("multipart/related"));
    EXPECT_EQ(item->HTMLBody(), html);   // the template keeps its links
}

// The check names the rows whose copy, files encoded, would be larger than the account's
// limit, and stops where the user stops it.
TEST_F(RowCopyTest, TheCheckNamesCopiesAboveTheSizeLimitAndStopsWhenAsked)
{
    const QString folder = m_dir.filePath(u"list"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto write = [&](const QString &name, qsizetype size) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    };
    write(u"big.pdf"_s, 300 * 1024);     // about 410 KB in the copy
    write(u"small.pdf"_s, 100 * 1024);   // about 137 KB
    sending::PlannedRun planned;
    planned.subject = u"Invoice"_s;
    planned.body = u"Dear #Name#"_s;
    planned.list = {{u"EMail"_s, u"Name"_s, u"File"_s},
                    {{u"ann@example.org"_s, u"Ann"_s, u"big.pdf"_s},
                     {u"bob@example.org"_s, u"Bob"_s, u"small.pdf"_s},
                     {u"cem@example.org"_s, u"Cem"_s, QString()}}};
    planned.merge = true;
    planned.extras = {u"File"_s, {}, {}, folder};
    planned.sizeLimit = 200 * 1024;
    const sending::RowCopy copies(templ(u"Invoice"_s), false, true, planned.list.headers, planned.extras);

    // The limit lies between the real sizes of the first two copies.
    sending::PlannedRun limits = planned;
    (void)sent(copies.forRow(planned.list, 1).item, u"ann@example.org"_s);
    ASSERT_GT(m_transport.submitted[0].wire.size(), planned.sizeLimit);
    m_transport.submitted.clear();
    (void)sent(copies.forRow(planned.list, 2).item, u"bob@example.org"_s);
    ASSERT_LT(m_transport.submitted[0].wire.size(), planned.sizeLimit);

    QList<int> reported;
    const sending::PreSendFindings findings = sending::checkBeforeSending(planned, &copies, [&](int done, int total) {
        EXPECT_EQ(total, 3);
        reported.append(done);
        return true;
    });
    EXPECT_EQ(reported, (QList<int>{0, 1, 2}));
    EXPECT_EQ(findings.oversizeCopies, 1);
    ASSERT_EQ(findings.oversize.size(), 1);
    EXPECT_TRUE(findings.oversize[0].startsWith(u"ann@example.org (0.4"_s)) << findings.oversize[0].toStdString();
    EXPECT_TRUE(findings.text().contains(u"1 of 3 copies would be larger than the 0.2 MB"_s))
        << findings.text().toStdString();
    EXPECT_FALSE(findings.blocked());

    // Stopped at the second row: the rest is not looked at.
    const sending::PreSendFindings stopped = sending::checkBeforeSending(planned, &copies,
                                                                         [](int done, int) { return done < 1; });
    EXPECT_TRUE(stopped.stopped);

    // Without a limit nothing is named.
    limits.sizeLimit = 0;
    EXPECT_EQ(sending::checkBeforeSending(limits, &copies).oversizeCopies, 0);
}

// Unmerged, every copy is the message as written: when it is too large, each copy is named the
// way merged rows are — by its address, or a BCC pack by its number, recipients and first
// address — the first ten with the count of copies, and the size is that of the copy as sent.
TEST_F(RowCopyTest, TheCheckNamesEachUnmergedCopyAboveTheSizeLimitABccPackAsOneCopy)
{
    auto heavy = templ(u"Offer"_s);
    heavy->AddAttachment(u"brochure.pdf"_s, QByteArray(300 * 1024, 'y'));
    sending::PlannedRun planned;
    planned.subject = u"Offer"_s;
    planned.body = u"Dear customer"_s;
    for (int i = 1; i <= 25; ++i)
        planned.list.rows.append({u"p%1@example.org"_s.arg(i)});
    planned.list.headers = {u"EMail"_s};
    planned.sizeLimit = 400 * 1024;
    const sending::RowCopy copies(heavy, false, false, planned.list.headers);
    // The pack's copy as the server gets it is above the limit, its addresses in no header.
    const QStringList firstPack{u"p1@example.org"_s, u"p2@example.org"_s, u"p3@example.org"_s};
    (void)sent(copies.forPack(firstPack, u"me@example.org"_s), QString());
    EXPECT_GT(m_transport.submitted[0].wire.size(), planned.sizeLimit);
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, (QStringList{u"me@example.org"_s} + firstPack));
    const QString size = u"0.4 MB"_s;

    struct Case {
        bool perRecipient;
        qint32 packSize;
        int copies;
        QString first, last;   // the first and tenth named
    };
    for (const Case &c : {Case{true, 0, 25, u"p1@example.org (%1)"_s.arg(size), u"p10@example.org (%1)"_s.arg(size)},
                          Case{false, 3, 9, u"BCC copy 1 (3 recipients from p1@example.org, %1)"_s.arg(size),
                               u"BCC copy 9 (1 recipients from p25@example.org, %1)"_s.arg(size)},
                          Case{false, 2, 13, u"BCC copy 1 (2 recipients from p1@example.org, %1)"_s.arg(size),
                               u"BCC copy 10 (2 recipients from p19@example.org, %1)"_s.arg(size)}}) {
        sending::PlannedRun run = planned;
        run.perRecipient = c.perRecipient;
        run.packSize = c.packSize;
        const sending::PreSendFindings findings = sending::checkBeforeSending(run, &copies);
        EXPECT_EQ(findings.copies, c.copies) << c.packSize;
        EXPECT_EQ(findings.oversizeCopies, c.copies) << c.packSize;
        ASSERT_EQ(findings.oversize.size(), std::min(c.copies, 10)) << c.packSize;
        EXPECT_EQ(findings.oversize.first(), c.first);
        EXPECT_EQ(findings.oversize.last(), c.last);
        EXPECT_TRUE(findings.text().contains(u"%1 of %1 copies would be larger than the 0.4 MB"_s.arg(c.copies)))
            << findings.text().toStdString();
        EXPECT_EQ(findings.text().contains(u", …"_s), c.copies > 10) << findings.text().toStdString();
    }
    planned.sizeLimit = 500 * 1024;   // the copy fits
    EXPECT_EQ(sending::checkBeforeSending(planned, &copies).oversizeCopies, 0);
}

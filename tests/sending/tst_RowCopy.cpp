#include "SendFixture.h"
#include "sending/RowCopy.h"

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
                                  true);
    const MimeMessage message = sent(copies.forRow(list, 1), u"ann@example.org"_s);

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
    const MimeMessage message = sent(sending::RowCopy(item, false, true).forRow(list, 1), u"ann@example.org"_s);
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
    auto copy = sending::RowCopy(item, false, true).forRow(list, 1);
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

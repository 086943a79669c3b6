// Switching a message to plain text (the message window's HTML switch turned off): the HTML
// body goes wherever it sits, one plain body stays, attachments stay.

#include "QtPrinters.h"
#include "host/local/MimeMessage.h"

#include <gtest/gtest.h>

namespace {

// Runs removeHtmlBody() on whole messages written out as raw text, one Case per message structure.
// The test parses the text, removes the HTML body, writes the message to bytes and parses those
// again, so the checks see what would be stored or sent and not just the object in memory.
struct Case {
    const char *name;
    const char *message;
    const char *plain;   // the plain body afterwards
    int attachments;
    // GoogleTest finds this by argument lookup and prints the case's name; without it, a failure
    // would show the raw bytes of the struct.
    friend void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }
};

class RemoveHtmlBody : public testing::TestWithParam<Case>
{};

TEST_P(RemoveHtmlBody, LeavesOnePlainBodyAndTheAttachments)
{
    auto parsed = host::local::MimeMessage::parse(QByteArray(GetParam().message));
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    // Moved out of the result because the call below changes the message.
    host::local::MimeMessage message = std::move(parsed).value();

    message.removeHtmlBody();

    const auto reread = host::local::MimeMessage::parse(message.toBytes());
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->hasHtmlBody());
    // Trimmed, so line breaks around the body do not matter.
    EXPECT_EQ(reread->plainBody().trimmed(), QString::fromUtf8(GetParam().plain));
    EXPECT_EQ(reread->attachments().size(), GetParam().attachments);
    // Counted in the raw bytes, to catch a second text part that plainBody() might not show.
    EXPECT_EQ(reread->toBytes().count("Content-Type: text/plain"), 1);
}

// With HTML alone, the plain body is made from its text: the tags go and "#Name#" stays. A picture
// shown inside the HTML goes with it, so that case expects no attachment, while the CSV file is
// kept.
const Case cases[] = {
    {"alternative",
     "Subject: a\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nHello #Name#\r\n"
     "--b\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>#Name#</b></p>\r\n--b--\r\n",
     "Hello #Name#", 0},
    {"html_only", "Subject: a\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>#Name#</b></p>\r\n",
     "Hello #Name#", 0},
    {"alternative_with_attachment",
     "Subject: a\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
     "--m\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nSee the list\r\n"
     "--b\r\nContent-Type: text/html\r\n\r\n<p>See the list</p>\r\n--b--\r\n"
     "--m\r\nContent-Type: text/csv; name=list.csv\r\nContent-Disposition: attachment; filename=list.csv\r\n\r\n"
     "a,b\r\n--m--\r\n",
     "See the list", 1},
    {"html_with_inline_picture",
     "Subject: a\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
     "--b\r\nContent-Type: text/plain\r\n\r\nLogo below\r\n"
     "--b\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
     "--r\r\nContent-Type: text/html\r\n\r\n<p>Logo below</p><img src=\"cid:logo\">\r\n"
     "--r\r\nContent-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
     "--r--\r\n--b--\r\n",
     "Logo below", 0},
};
// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Messages, RemoveHtmlBody, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace

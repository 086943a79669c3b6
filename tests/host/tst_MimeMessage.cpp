/*
 * Checks reading, changing and writing of mail messages through MimeMessage. Most tests build a
 * message with its setters or load a sample file, turn it into bytes, and then look at it twice:
 * once in the raw bytes with the small line-based helpers below, and once by parsing the bytes
 * again. Two written forms are kept apart throughout: toBytes is what is stored and keeps
 * everything, while wireBytes is what is transmitted and leaves out Bcc and the program's own
 * headers. Tables of cases drive the parameterized tests, each case with a printer, so that a
 * failure shows its name.
 */
#include "QtPrinters.h"
#include "host/Error.h"
#include "host/local/MimeMessage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

using host::local::AddressField;
using host::local::Attachment;
using host::local::MimeMessage;

namespace {

// TEST_DATA_DIR is a macro the build has to define as the folder of the test data.
QString samplePath(const char *name)
{
    return QString::fromUtf8(TEST_DATA_DIR) + u"/host/eml/"_s + QString::fromUtf8(name);
}

// Throws when the file can't be read, because GoogleTest's ASSERT macros only work in functions
// returning void. GoogleTest reports the exception as a failure of the running test, so callers
// can use the result unchecked.
MimeMessage sample(const char *name)
{
    auto message = MimeMessage::readFile(samplePath(name));
    if (!message)
        throw std::runtime_error(message.error().toStdString());
    return std::move(message).value();
}

// Used to prove that something survives writing: what a test sees here comes from the bytes alone,
// not from the state of the message that wrote them.
MimeMessage reparsed(const QByteArray &bytes)
{
    auto message = MimeMessage::parse(bytes);
    if (!message)
        throw std::runtime_error(message.error().toStdString());
    return std::move(message).value();
}

// The content type of each part in the order written, with its transfer encoding when it
// has one: {"multipart/alternative", "text/plain quoted-printable", "text/html base64"}.
QStringList partLayout(const QByteArray &bytes)
{
    // Works line by line and knows nothing of the part structure. An encoding is added to the type
    // seen last, so it relies on Content-Type coming before Content-Transfer-Encoding in each
    // part, and a body line that starts like one of these headers would be counted too.
    QStringList layout;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        // The 13 and 26 below are the lengths of the two header names with their colons.
        // "Content-Type: Text/HTML; charset=utf-8" is cut to " Text/HTML; charset=utf-8", then to
        // the piece before the semicolon, and gives "text/html".
        if (text.startsWith(u"Content-Type:"_s, Qt::CaseInsensitive))
            layout += text.sliced(13).section(u';', 0, 0).trimmed().toLower();
        else if (text.startsWith(u"Content-Transfer-Encoding:"_s, Qt::CaseInsensitive) && !layout.isEmpty())
            layout.last() += u' ' + text.sliced(26).trimmed().toLower();
    }
    return layout;
}

// The header lines (unfolded continuation lines not joined) that start with name.
QList<QByteArray> headerLines(const QByteArray &bytes, const QByteArray &name)
{
    QList<QByteArray> lines;
    // Only the part before the first blank line is searched, so text in the body can't be taken
    // for a header. Lines are split at LF and keep their CR, which is why callers trim them before
    // comparing.
    for (const QByteArray &line : bytes.left(bytes.indexOf("\r\n\r\n")).split('\n')) {
        // The colon belongs to the match, so a longer header name with the same beginning doesn't
        // count. A continuation line starts with a space or tab and therefore never matches.
        if (line.toLower().startsWith(name.toLower() + ':'))
            lines += line;
    }
    return lines;
}

// All three counts are equal only if each LF follows a CR and each CR is followed by an LF.
// "a\r\r\n" has two CR but one pair and fails; bytes without any line end pass.
bool onlyCrLf(const QByteArray &bytes)
{
    return bytes.count('\n') == bytes.count("\r\n") && bytes.count('\r') == bytes.count("\r\n");
}

// The cast is needed where char is signed: a byte such as 0xC3 would be negative there and pass as
// smaller than 0x80.
bool sevenBit(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Must stay equal to the CSV attachment in the sample file, which is compared with it byte for
// byte. Its CR LF line ends and the UTF-8 letter show that decoding changes neither.
const QByteArray csvData = "EMail;Name\r\nann@example.org;Ann\r\nbob@example.net;B\xc3\xbclent\r\n";
// The picture attached to the sample file, also used wherever a test needs binary data with zero
// and 8-bit bytes.
const QByteArray pngData = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c63f8cfc0f01f00050001ff89993d1d0000000049454e44ae426082");

}   // namespace

// --- Reading what mail programs write -------------------------------------------------------

struct SampleCase {
    // The file name also becomes the name of the test, so it must be unique in the table.
    const char *file;
    QString subject;
    QString plainBody;
    QString htmlPart;   // a piece of the HTML body; empty: the message has none
    QStringList to, cc, bcc;
    QString fromName, fromAddress;
    QStringList attachmentNames;

    // Prints just the file name; without a printer GoogleTest would fall back to dumping the bytes
    // of the struct.
    friend void PrintTo(const SampleCase &c, std::ostream *os) { *os << c.file; }
};

class Samples : public testing::TestWithParam<SampleCase>
{};

// Runs once for each sample file and compares everything that can be read from it with the values
// in the table.
TEST_P(Samples, ReadSubjectBodiesAddressesAndAttachments)
{
    const SampleCase &expected = GetParam();
    const MimeMessage message = sample(expected.file);
    EXPECT_EQ(message.subject(), expected.subject);
    EXPECT_EQ(message.plainBody(), expected.plainBody);
    // An empty htmlPart is an expectation of its own: the message must then have no HTML body at
    // all.
    EXPECT_EQ(message.hasHtmlBody(), !expected.htmlPart.isEmpty());
    if (!expected.htmlPart.isEmpty()) {
        EXPECT_TRUE(message.htmlBody().contains(expected.htmlPart)) << message.htmlBody().toStdString();
    }
    EXPECT_EQ(message.addresses(AddressField::To), expected.to);
    EXPECT_EQ(message.addresses(AddressField::Cc), expected.cc);
    EXPECT_EQ(message.addresses(AddressField::Bcc), expected.bcc);
    EXPECT_EQ(message.fromName(), expected.fromName);
    EXPECT_EQ(message.fromAddress(), expected.fromAddress);
    QStringList names;
    for (const Attachment &attachment : message.attachments())
        names += attachment.fileName;
    // The list comparison also fixes the order of the attachments, which is their order in the
    // file.
    EXPECT_EQ(names, expected.attachmentNames);
    // Whatever line ends the file had, the stored and the transmitted form end lines with CR LF.
    EXPECT_TRUE(onlyCrLf(message.toBytes()));
    EXPECT_TRUE(onlyCrLf(message.wireBytes()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Samples,
    testing::Values(SampleCase{"plain-draft-lf.eml",
                               u"Meeting on #Date#"_s,
                               u"Dear #Name#,\n\nthe meeting is on #Date# in the caf\u00e9.\n\nRegards,\nErin\n"_s,
                               {},
                               {u"ann@example.org"_s, u"bob@example.net"_s},
                               {u"carol@example.com"_s},
                               {u"dave@example.org"_s},
                               u"Erin Editor"_s,
                               u"erin@example.org"_s,
                               {}},
                    SampleCase{"alternative-draft-crlf.eml",
                               u"Merhaba #Name# \u2013 Gr\u00fc\u00dfe, \u00e7i\u00e7ek"_s,
                               u"Merhaba #Name#,\n\n\u0130yi g\u00fcnler dileriz. Gr\u00fc\u00dfe!\n"_s,
                               u"<p>Merhaba <b>#Name#</b>,</p>"_s,
                               {u"mehmet@example.com.tr"_s, u"zeynep@example.com.tr"_s},
                               {},
                               {},
                               u"Ay\u015fe Y\u0131lmaz"_s,
                               u"ayse@example.org"_s,
                               {}},
                    SampleCase{"mixed-attachments.eml",
                               u"Address list and logo"_s,
                               u"Two files are attached.\n"_s,
                               {},
                               {u"list@example.org"_s},
                               {},
                               {},
                               u"Erin Editor"_s,
                               u"erin@example.org"_s,
                               {u"Ki\u015filer.csv"_s, u"dot.png"_s}}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so the extension is cut and
        // hyphens are replaced: "plain-draft-lf.eml" becomes "plain_draft_lf".
        return QString::fromUtf8(info.param.file).section(u'.', 0, 0).replace(u'-', u'_').toStdString();
    });

// The data is compared after decoding, so the transfer encoding used in the file must be gone from
// it.
TEST(MimeMessage, AttachmentsAreReadDecodedWithTheirTypes)
{
    const QList<Attachment> attachments = sample("mixed-attachments.eml").attachments();
    ASSERT_EQ(attachments.size(), 2);
    EXPECT_EQ(attachments[0].mimeType, u"text/csv"_s);
    EXPECT_EQ(attachments[0].data, csvData);
    EXPECT_EQ(attachments[1].mimeType, u"image/png"_s);
    EXPECT_EQ(attachments[1].data, pngData);
}

struct GarbageCase {
    const char *name;
    // Held as a QByteArray and not as a C string, so that a case can contain zero bytes.
    QByteArray bytes;

    friend void PrintTo(const GarbageCase &c, std::ostream *os) { *os << c.name; }
};

class NotAMessage : public testing::TestWithParam<GarbageCase>
{};

// The same bytes are refused on both ways in. Parsing can only say what is wrong, while reading
// from a file must also name the path, so that the user knows which file is meant.
TEST_P(NotAMessage, GivesAnErrorThatSaysSo)
{
    const auto parsed = MimeMessage::parse(GetParam().bytes);
    ASSERT_FALSE(parsed.ok());
    EXPECT_TRUE(parsed.error().contains(u"not a mail message"_s)) << parsed.error().toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(u"garbage.eml"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    // Closing writes out what is still buffered, so the reader below finds the whole content.
    file.close();
    const auto read = MimeMessage::readFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains(path)) << read.error().toStdString();
}

// The address list is the near miss: it is readable text in lines, but has no "name: value" line
// at the top. The zero bytes are built with a count, since a literal would end at the first of
// them.
INSTANTIATE_TEST_SUITE_P(Table, NotAMessage,
                         testing::Values(GarbageCase{"empty", QByteArray()},
                                         GarbageCase{"address_list", "EMail,Name\nann@example.org,Ann\n"},
                                         GarbageCase{"png_image", pngData},
                                         GarbageCase{"zero_bytes", QByteArray(64, '\0')}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MimeMessage, MissingFileGivesAnErrorNamingIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"absent.eml"_s);
    const auto read = MimeMessage::readFile(path);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains(path)) << read.error().toStdString();
}

// --- Bodies ----------------------------------------------------------------------------------

TEST(MimeMessage, EmptyMessageIsUtf8PlainText)
{
    const MimeMessage message;
    const QByteArray bytes = message.toBytes();
    // A message nobody has touched must already be complete: one text part with type, charset and
    // encoding, ready to be written or sent.
    EXPECT_EQ(partLayout(bytes), QStringList{u"text/plain 7bit"_s});
    EXPECT_TRUE(bytes.contains("charset=utf-8")) << bytes.constData();
    EXPECT_FALSE(message.hasHtmlBody());
    EXPECT_TRUE(message.plainBody().isEmpty());
    EXPECT_TRUE(message.attachments().isEmpty());
}

TEST(MimeMessage, NonAsciiBodyIsEncodedAsUtf8AndReadsBack)
{
    MimeMessage message;
    // Mixes a CR LF, a bare LF and a character outside the 16-bit range, which QString holds as a
    // surrogate pair and UTF-8 as four bytes.
    message.setPlainBody(u"Gr\u00fc\u00dfe, Ay\u015fe\r\n\u0130kinci sat\u0131r\n\U0001F600"_s);
    const QByteArray wire = message.wireBytes();
    EXPECT_TRUE(sevenBit(wire)) << wire.constData();
    EXPECT_TRUE(wire.contains("charset=utf-8")) << wire.constData();
    const QStringList layout = partLayout(wire);
    ASSERT_EQ(layout.size(), 1);
    // Either encoding keeps the wire form 7-bit, so the test leaves the choice open and only rules
    // out sending the text unencoded.
    EXPECT_TRUE((QStringList{u"text/plain quoted-printable"_s, u"text/plain base64"_s}.contains(layout[0])))
        << "the part is " << testing::PrintToString(layout[0]);
    // Bodies come back with LF line ends, as they were given or not.
    EXPECT_EQ(message.plainBody(), u"Gr\u00fc\u00dfe, Ay\u015fe\n\u0130kinci sat\u0131r\n\U0001F600"_s);
    // Trimmed because a line end may be added at the end of the body on the way through the bytes;
    // the text itself must be the same.
    EXPECT_EQ(reparsed(wire).plainBody().trimmed(), message.plainBody());
}

struct HtmlLayoutCase {
    const char *name;
    // A function and not a finished message: the table is built while the program starts, before
    // any test runs. A sample file that can't be read then fails its own test instead of ending
    // the whole program.
    std::function<MimeMessage()> make;
    QStringList layout;   // after setHtmlBody

    friend void PrintTo(const HtmlLayoutCase &c, std::ostream *os) { *os << c.name; }
};

class HtmlBodyLayout : public testing::TestWithParam<HtmlLayoutCase>
{};

// Whatever the message looked like before, setting the HTML body must give a plain text and an
// HTML alternative, in that order, with the attachments after them.
TEST_P(HtmlBodyLayout, PutsHtmlAndPlainAlternativesBeforeAttachments)
{
    MimeMessage message = GetParam().make();
    // Taken before the change, so that the count at the end shows that no attachment was lost or
    // doubled.
    const QList<Attachment> attachments = message.attachments();
    message.setHtmlBody(u"<p>Dear <b>#Name#</b>,</p>"_s);
    EXPECT_EQ(partLayout(message.toBytes()), GetParam().layout);
    const MimeMessage back = reparsed(message.toBytes());
    EXPECT_EQ(back.htmlBody().trimmed(), u"<p>Dear <b>#Name#</b>,</p>"_s);
    // The plain text comes from the new HTML with its tags removed. The attachment case starts
    // with "Dear #Name#" and must end with a comma, so an old plain body left in place would be
    // noticed.
    EXPECT_EQ(back.plainBody().trimmed(), u"Dear #Name#,"_s);
    EXPECT_EQ(back.attachments().size(), attachments.size());
}

// The layouts show where the new parts go. A single text part becomes a multipart/alternative;
// with attachments that alternative sits inside the multipart/mixed as its first part. Parts that
// already exist keep their transfer encoding, which is why the sample still has quoted-printable
// and base64 though the new text is plain ASCII.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlBodyLayout,
    testing::Values(HtmlLayoutCase{"empty_message",
                                   [] { return MimeMessage(); },
                                   {u"multipart/alternative"_s, u"text/plain 7bit"_s, u"text/html 7bit"_s}},
                    HtmlLayoutCase{"plain_with_attachment",
                                   [] {
                                       MimeMessage message;
                                       message.setPlainBody(u"Dear #Name#"_s);
                                       message.addAttachment({u"report.pdf"_s, u"application/pdf"_s, "%PDF-1.4"});
                                       return message;
                                   },
                                   {u"multipart/mixed"_s, u"multipart/alternative"_s, u"text/plain 7bit"_s,
                                    u"text/html 7bit"_s, u"application/pdf base64"_s}},
                    HtmlLayoutCase{
                        "alternative_keeps_encodings",
                        [] { return sample("alternative-draft-crlf.eml"); },
                        {u"multipart/alternative"_s, u"text/plain quoted-printable"_s, u"text/html base64"_s}},
                    HtmlLayoutCase{"mixed_with_attachments",
                                   [] { return sample("mixed-attachments.eml"); },
                                   {u"multipart/mixed"_s, u"multipart/alternative"_s, u"text/plain 7bit"_s,
                                    u"text/html 7bit"_s, u"text/csv base64"_s, u"image/png base64"_s}},
                    HtmlLayoutCase{"html_only",
                                   [] { return reparsed("Subject: x\nContent-Type: text/html\n\n<p>old</p>\n"); },
                                   {u"multipart/alternative"_s, u"text/plain 7bit"_s, u"text/html 7bit"_s}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MimeMessage, MergedHtmlRebuildsThePlainAlternative)
{
    MimeMessage message = sample("alternative-draft-crlf.eml");
    // The replacement works on the copy that htmlBody returns, so the message changes only through
    // setHtmlBody. That call also renews the plain text, and #Name# disappears from both parts
    // with one replacement.
    message.setHtmlBody(message.htmlBody().replace(u"#Name#"_s, u"Ay\u015fe"_s));

    const MimeMessage back = reparsed(message.wireBytes());
    EXPECT_EQ(back.plainBody().trimmed(), u"Merhaba Ay\u015fe,\n\n\u0130yi g\u00fcnler dileriz. Gr\u00fc\u00dfe!"_s);
    EXPECT_TRUE(back.htmlBody().contains(u"<p>Merhaba <b>Ay\u015fe</b>,</p>"_s)) << back.htmlBody().toStdString();
    EXPECT_FALSE(back.htmlBody().contains(u"#Name#"_s));
    // The inserted name has a letter outside ASCII, so this also shows that changed parts are
    // encoded again for sending.
    EXPECT_TRUE(sevenBit(message.wireBytes()));
}

// The opposite direction to setHtmlBody: a new plain text leaves the HTML as it was, so the two
// alternatives may then differ.
TEST(MimeMessage, PlainBodyOfAnAlternativeMessageChangesOnlyThePlainPart)
{
    MimeMessage message = sample("alternative-draft-crlf.eml");
    const QString html = message.htmlBody();
    message.setPlainBody(u"Merhaba Zeynep"_s);
    const MimeMessage back = reparsed(message.toBytes());
    EXPECT_EQ(back.plainBody().trimmed(), u"Merhaba Zeynep"_s);
    EXPECT_EQ(back.htmlBody(), html);
    // The plain part stays quoted-printable although the new text would fit into 7 bits: changing
    // the text doesn't choose a new encoding.
    EXPECT_EQ(partLayout(message.toBytes()),
              (QStringList{u"multipart/alternative"_s, u"text/plain quoted-printable"_s, u"text/html base64"_s}));
}

// --- Headers and addresses -------------------------------------------------------------------

enum class InjectedInto { Subject, FromName, Header };

struct InjectionCase {
    const char *name;
    // Selects which setter receives the value; the other parts of the message are the same in
    // every case.
    InjectedInto field;
    QString value;

    friend void PrintTo(const InjectionCase &c, std::ostream *os) { *os << c.name; }
};

class HeaderInjection : public testing::TestWithParam<InjectionCase>
{};

// Each value tries to smuggle in a Bcc line after a line break. Such a line would add a recipient,
// so the bytes, the parsed headers and the envelope are all checked.
TEST_P(HeaderInjection, LineBreaksNeverStartANewHeader)
{
    MimeMessage message;
    message.setFrom(u"Sender"_s, u"me@example.org"_s);
    message.setAddresses(AddressField::To, u"to@example.org"_s);
    const QString &value = GetParam().value;
    // The sender set above is replaced only in the FromName case, and there with the same address,
    // so the address check below holds for all cases.
    switch (GetParam().field) {
    case InjectedInto::Subject: message.setSubject(value); break;
    case InjectedInto::FromName: message.setFrom(value, u"me@example.org"_s); break;
    case InjectedInto::Header: message.setHeader(u"X-Corvane-Row"_s, value); break;
    }
    const QByteArray bytes = message.toBytes();
    EXPECT_TRUE(headerLines(bytes, "Bcc").isEmpty()) << bytes.constData();
    // A blank line inside a value would end the header early and push the rest into the body,
    // which the search for header lines alone would not notice.
    EXPECT_FALSE(bytes.contains("\r\n\r\nBcc")) << bytes.constData();

    const MimeMessage back = reparsed(bytes);
    EXPECT_TRUE(back.addresses(AddressField::Bcc).isEmpty());
    // The envelope decides who gets the message, so To must remain the only recipient.
    EXPECT_EQ(back.envelope().recipients, QStringList{u"to@example.org"_s});
    EXPECT_EQ(back.fromAddress(), u"me@example.org"_s);
    EXPECT_TRUE(back.header(u"Bcc"_s).isEmpty());
    if (GetParam().field == InjectedInto::Subject) {
        EXPECT_EQ(headerLines(bytes, "Subject").size(), 1);
        EXPECT_TRUE(back.subject().contains(u"Bcc: x@y.org"_s)) << back.subject().toStdString();
    }
}

// CR LF, a lone LF and a lone CR are separate cases, since each may count as a line end to some
// reader. The folded case has a space after the break, which is a legal continuation line, and the
// non-ASCII ones go through the encoding of headers.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderInjection,
    testing::Values(InjectionCase{"subject_crlf", InjectedInto::Subject, u"Hi\r\nBcc: x@y.org"_s},
                    InjectionCase{"subject_lf", InjectedInto::Subject, u"Hi\nBcc: x@y.org"_s},
                    InjectionCase{"subject_cr", InjectedInto::Subject, u"Hi\rBcc: x@y.org"_s},
                    InjectionCase{"subject_blank_line", InjectedInto::Subject, u"Hi\r\n\r\nBcc: x@y.org"_s},
                    InjectionCase{"subject_folded", InjectedInto::Subject, u"Hi\r\n Bcc: x@y.org"_s},
                    InjectionCase{"subject_non_ascii", InjectedInto::Subject, u"G\u00fc\u00dfe\r\nBcc: x@y.org"_s},
                    InjectionCase{"subject_looks_encoded", InjectedInto::Subject,
                                  u"=?UTF-8?Q?x?= G\u00fc\u00dfe\r\nBcc: x@y.org"_s},
                    InjectionCase{"from_name", InjectedInto::FromName, u"Ann\r\nBcc: x@y.org"_s},
                    InjectionCase{"own_header", InjectedInto::Header, u"3\r\nBcc: x@y.org"_s}),
    [](const auto &info) { return std::string(info.param.name); });

class SubjectRoundTrip : public testing::TestWithParam<QString>
{};

// Checked before writing and after reading back, so a failure tells whether the setter or the
// written form changed the text.
TEST_P(SubjectRoundTrip, IsEncodedAsUtf8AndReadsBackTheSame)
{
    MimeMessage message;
    message.setSubject(GetParam());
    EXPECT_EQ(message.subject(), GetParam());
    const QByteArray bytes = message.toBytes();
    EXPECT_TRUE(sevenBit(bytes)) << bytes.constData();
    EXPECT_EQ(reparsed(bytes).subject(), GetParam());
}

// The hard cases are subjects that themselves look like encoded words. They must come back exactly
// as typed and not decoded, so writing has to encode them once more. The long ones must be folded,
// and folding must not add or lose a space.
INSTANTIATE_TEST_SUITE_P(
    Table, SubjectRoundTrip,
    testing::Values(u"Merhaba Ay\u015fe \u2013 Gr\u00fc\u00dfe"_s,
                    u"\u00c7ok \u00f6nemli: \u0130stanbul\u2019da toplant\u0131"_s,
                    u"Emoji \U0001F600 and \"quotes\" (and parentheses)"_s,
                    u"A long subject that has to be folded over several lines because it is far longer than "
                    u"seventy-eight characters, with \u00fcml\u00e4uts"_s,
                    u"=?UTF-8?B?bm90IGFuIGVuY29kZWQgd29yZA==?="_s,
                    u"Looks encoded =?UTF-8?Q?x?= but is not: Grüße, 😀, a_b, and text long enough for several "
                    u"words İstanbul"_s));

// Every transmitted copy declares MIME (RFC 2045 §4), also one made from a hand-written
// message that did not; one that did keeps its single header.
TEST(MimeMessage, WireFormAlwaysHasOneMimeVersion)
{
    // A message without a MIME-Version line whose body is already quoted-printable, so it can be
    // seen whether the body is left alone.
    const QByteArray handWritten =
        "From: ann@example.org\r\nSubject: hand\r\nContent-Type: text/plain; "
        "charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe\r\n";
    const auto parsed = MimeMessage::parse(handWritten);
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    MimeMessage made;
    made.setPlainBody(u"made here"_s);

    // The three ways to a wire form: from a parsed message, from one made here, and directly from
    // stored bytes without building a message.
    for (const QByteArray &wire : {parsed->wireBytes(), made.wireBytes(), MimeMessage::wireForm(handWritten)}) {
        const QList<QByteArray> lines = headerLines(wire, "MIME-Version");
        ASSERT_EQ(lines.size(), 1) << wire.constData();
        EXPECT_EQ(lines[0].trimmed(), "MIME-Version: 1.0");
        EXPECT_TRUE(wire.contains("\r\n\r\n")) << wire.constData();
    }
    // The body comes through byte for byte, still in its original encoding: only the header was
    // completed.
    EXPECT_TRUE(MimeMessage::wireForm(handWritten).endsWith("\r\n\r\nGr=C3=BC=C3=9Fe\r\n"));
}

// A message that names no charset is read one way throughout: UTF-8 when all its 8-bit text is
// valid UTF-8, else Windows-1252 for the subject and every body alike; the parts then name it.
struct UndeclaredCase {
    const char *name;
    QByteArray message;
    // Empty when nothing had to be assumed, either because the text is plain ASCII or because the
    // message names its charset.
    QString assumed;
    QString subject;
    QString plain;
    QString htmlPart;   // empty: no HTML part
    friend void PrintTo(const UndeclaredCase &c, std::ostream *os) { *os << c.name; }
};

class UndeclaredCharset : public testing::TestWithParam<UndeclaredCase>
{};

TEST_P(UndeclaredCharset, ReadsAllTextOneWay)
{
    const UndeclaredCase &c = GetParam();
    const auto parsed = MimeMessage::parse(c.message);
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    EXPECT_EQ(parsed->assumedCharset(), c.assumed);
    EXPECT_EQ(parsed->subject(), c.subject);
    EXPECT_EQ(parsed->plainBody(), c.plain);
    if (!c.htmlPart.isEmpty())
        EXPECT_TRUE(parsed->htmlBody().contains(c.htmlPart)) << parsed->htmlBody().toStdString();
    // A copy keeps what was assumed and reads the same: its parts now name their charset.
    const MimeMessage copy = *parsed;
    EXPECT_EQ(copy.assumedCharset(), c.assumed);
    EXPECT_EQ(copy.subject(), c.subject);
    EXPECT_EQ(copy.plainBody(), c.plain);
    // In the wire form the parts name their charset, so reading it again needs no assumption, yet
    // gives the same text. The recipient's mail program doesn't have to guess either.
    const auto reread = MimeMessage::parse(parsed->wireBytes());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->assumedCharset(), QString());
    EXPECT_EQ(reread->subject(), c.subject);
    EXPECT_EQ(reread->plainBody(), c.plain);
}

// The byte literals are split after \xdf because the following "e" is a hex digit and would be
// read as part of the escape. A lone \xe9 is not valid UTF-8 and leads to Windows-1252, where \x80
// is the euro sign. In the quoted-printable case the message itself is pure ASCII and only the
// decoded =E9 decides. The plain part of the alternative has no final line end, because the one
// before a boundary belongs to the boundary.
INSTANTIATE_TEST_SUITE_P(
    Table, UndeclaredCharset,
    testing::Values(
        UndeclaredCase{"latin1_subject_and_body",
                       "Subject: Gr\xfc\xdf"
                       "e aus K\xf6ln\nContent-Type: text/plain\n\n"
                       "Caf\xe9 f\xfcr 5 \x80\n",
                       u"Windows-1252"_s,
                       u"Grüße aus Köln"_s,
                       u"Café für 5 €\n"_s,
                       {}},
        UndeclaredCase{"utf8_subject_and_body",
                       "Subject: Gr\xc3\xbc\xc3\x9f"
                       "e\n\nCaf\xc3\xa9\n",
                       u"UTF-8"_s,
                       u"Grüße"_s,
                       u"Café\n"_s,
                       {}},
        UndeclaredCase{"ascii_headers_latin1_quoted_printable_body",
                       "Subject: Hello\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
                       "Caf=E9\n",
                       u"Windows-1252"_s,
                       u"Hello"_s,
                       u"Café\n"_s,
                       {}},
        // One Latin-1 part turns a subject that happens to be valid UTF-8 into Windows-1252 as well.
        UndeclaredCase{"one_latin1_part_decides_for_all",
                       "Subject: \xc3\xa9t\xc3\xa9\n\n\xe9t\xe9\n",
                       u"Windows-1252"_s,
                       u"Ã©tÃ©"_s,
                       u"été\n"_s,
                       {}},
        UndeclaredCase{"alternative_parts_alike",
                       "Subject: Gr\xfc\xdf"
                       "e\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n"
                       "--b\nContent-Type: text/plain\n\nGr\xfc\xdf"
                       "e\n--b\nContent-Type: text/html\n\n"
                       "<p>Gr\xfc\xdf"
                       "e</p>\n--b--\n",
                       u"Windows-1252"_s, u"Grüße"_s, u"Grüße"_s, u"<p>Grüße</p>"_s},
        UndeclaredCase{"ascii_assumes_nothing", "Subject: Hello\n\nHello\n", QString(), u"Hello"_s, u"Hello\n"_s, {}},
        UndeclaredCase{"declared_charset_assumes_nothing",
                       "Subject: =?iso-8859-1?q?Gr=FC=DFe?=\nContent-Type: text/plain; charset=iso-8859-1\n\n"
                       "Gr\xfc\xdf"
                       "e\n",
                       QString(),
                       u"Grüße"_s,
                       u"Grüße\n"_s,
                       {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Follows one message through its three outputs: the stored form keeps Bcc and the program's own
// headers, the wire form drops them, and the envelope still lists the Bcc recipients.
TEST(MimeMessage, WireFormHidesBccAndOwnHeadersButTheEnvelopeListsEveryRecipient)
{
    MimeMessage message;
    message.setFrom(u"Ann"_s, u"ann@example.org"_s);
    message.setAddresses(AddressField::To, u"to@example.org"_s);
    message.setAddresses(AddressField::Cc, u"cc@example.org"_s);
    message.setAddresses(AddressField::Bcc, u"bcc1@example.org; bcc2@example.org"_s);
    // Notes the program keeps for itself; X-Mailer below is an ordinary header and must stay in
    // the wire form.
    message.setHeader(u"X-Corvane-Sent-Folder"_s, u"Sent Items/Projects"_s);
    message.setHeader(u"X-Corvane-Row"_s, u"3"_s);
    message.setHeader(u"X-Mailer"_s, u"Corvane Mass Mailer"_s);
    message.setPlainBody(u"line one\nline two"_s);

    const QByteArray stored = message.toBytes();
    EXPECT_EQ(headerLines(stored, "Bcc").size(), 1);
    EXPECT_EQ(headerLines(stored, "X-Corvane-Sent-Folder").size(), 1);
    EXPECT_EQ(headerLines(stored, "X-Corvane-Row").size(), 1);
    EXPECT_TRUE(onlyCrLf(stored));

    const QByteArray wire = message.wireBytes();
    // Searches the whole wire form and not only its header, so the hidden address may not turn up
    // anywhere else either.
    EXPECT_FALSE(wire.contains("bcc1@")) << wire.constData();
    EXPECT_TRUE(headerLines(wire, "Bcc").isEmpty());
    EXPECT_FALSE(wire.toLower().contains("x-corvane-")) << wire.constData();
    EXPECT_EQ(headerLines(wire, "X-Mailer").size(), 1);
    EXPECT_EQ(headerLines(wire, "Cc").size(), 1);
    EXPECT_TRUE(wire.contains("line one\r\nline two")) << wire.constData();
    EXPECT_TRUE(onlyCrLf(wire));

    // Taken from the message and not from its wire form, where the Bcc recipients are already
    // missing. The order is To, Cc, Bcc.
    const auto envelope = message.envelope();
    EXPECT_EQ(envelope.sender, u"ann@example.org"_s);
    EXPECT_EQ(envelope.recipients,
              (QStringList{u"to@example.org"_s, u"cc@example.org"_s, u"bcc1@example.org"_s, u"bcc2@example.org"_s}));

    // A stored message can be sent later, so Bcc and the folder for the sent copy must be readable
    // from the file again.
    const MimeMessage back = reparsed(stored);
    EXPECT_EQ(back.addresses(AddressField::Bcc), (QStringList{u"bcc1@example.org"_s, u"bcc2@example.org"_s}));
    EXPECT_EQ(back.header(u"X-Corvane-Sent-Folder"_s), u"Sent Items/Projects"_s);
}

TEST(MimeMessage, EmptyHeaderValueRemovesTheHeader)
{
    MimeMessage message;
    message.setHeader(u"X-Corvane-Row"_s, u"3"_s);
    // Setting an empty value is the way to delete a header; no line with an empty value may be
    // left behind.
    message.setHeader(u"X-Corvane-Row"_s, QString());
    EXPECT_TRUE(message.header(u"X-Corvane-Row"_s).isEmpty());
    EXPECT_TRUE(headerLines(message.toBytes(), "X-Corvane-Row").isEmpty());
}

struct AddressTextCase {
    const char *name;
    QString text;
    QStringList addresses;

    friend void PrintTo(const AddressTextCase &c, std::ostream *os) { *os << c.name; }
};

class SetAddresses : public testing::TestWithParam<AddressTextCase>
{};

// A field is replaced as a whole: the old Cc address must be gone, while To, set in between, must
// not change.
TEST_P(SetAddresses, SplitsAtSemicolonsAndCommasAndReplacesTheField)
{
    MimeMessage message;
    message.setAddresses(AddressField::Cc, u"old@example.org"_s);
    message.setAddresses(AddressField::To, u"keep@example.org"_s);
    message.setAddresses(AddressField::Cc, GetParam().text);
    EXPECT_EQ(message.addresses(AddressField::Cc), GetParam().addresses);
    EXPECT_EQ(reparsed(message.toBytes()).addresses(AddressField::Cc), GetParam().addresses);
    // With no address left the header line is missing altogether, so the two sides are true
    // together or false together.
    EXPECT_EQ(headerLines(message.toBytes(), "Cc").isEmpty(), GetParam().addresses.isEmpty());   // never "Cc: "
    EXPECT_EQ(message.addresses(AddressField::To), QStringList{u"keep@example.org"_s});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetAddresses,
    testing::Values(
        AddressTextCase{"both_separators", u"a@x.org; b@y.org,c@z.org"_s, {u"a@x.org"_s, u"b@y.org"_s, u"c@z.org"_s}},
        AddressTextCase{"spaces_and_blanks_skipped", u" ; a@x.org ,, ;  b@y.org  ;"_s, {u"a@x.org"_s, u"b@y.org"_s}},
        AddressTextCase{"single", u"a@x.org"_s, {u"a@x.org"_s}}, AddressTextCase{"empty_clears", QString(), {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MimeMessage, AddAndRemoveSingleAddresses)
{
    MimeMessage message;
    message.setAddresses(AddressField::Bcc, u"a@x.org; b@y.org"_s);
    // The address is trimmed before it is added, and the blank one after it is ignored instead of
    // leaving an empty entry.
    message.addAddress(AddressField::Bcc, u"  c@z.org "_s);
    message.addAddress(AddressField::Bcc, u"  "_s);
    EXPECT_EQ(message.addresses(AddressField::Bcc), (QStringList{u"a@x.org"_s, u"b@y.org"_s, u"c@z.org"_s}));
    message.removeAddress(AddressField::Bcc, 1);
    EXPECT_EQ(message.addresses(AddressField::Bcc), (QStringList{u"a@x.org"_s, u"c@z.org"_s}));
    // Two addresses are left, so 2 is the first position past the end. The calls that throw must
    // leave the list as it was, which the removals below rely on.
    EXPECT_THROW(message.removeAddress(AddressField::Bcc, 2), mm::Error);
    EXPECT_THROW(message.removeAddress(AddressField::Bcc, -1), mm::Error);
    message.removeAddress(AddressField::Bcc, 1);
    message.removeAddress(AddressField::Bcc, 0);
    // Removing the last address removes the header as well, just as setting an empty list does.
    EXPECT_TRUE(headerLines(message.toBytes(), "Bcc").isEmpty()) << message.toBytes().constData();
}

TEST(MimeMessage, RenewIdentityGivesAFreshMessageIdInTheSendersDomainAndTheDateNow)
{
    MimeMessage message;
    // Without a sender there is no domain to take, and localhost stands in for it.
    message.renewIdentity();
    EXPECT_TRUE(message.messageId().endsWith(u"@localhost"_s)) << message.messageId().toStdString();

    message.setFrom(u"Ann"_s, u"ann@mail.example.org"_s);
    message.renewIdentity();
    const QString first = message.messageId();
    EXPECT_TRUE(first.endsWith(u"@mail.example.org"_s)) << first.toStdString();
    // The sender is unchanged here, so the ids can differ only in the part before the @.
    message.renewIdentity();
    EXPECT_NE(message.messageId(), first);
    EXPECT_EQ(reparsed(message.toBytes()).messageId(), message.messageId());

    // The header is parsed in the mail date format, which also shows that it was written in that
    // format.
    const QDateTime date = QDateTime::fromString(message.header(u"Date"_s), Qt::RFC2822Date);
    ASSERT_TRUE(date.isValid()) << message.header(u"Date"_s).toStdString();
    // Compares points in time, so the time zone in the header doesn't matter. The hour leaves
    // ample room for a slow run but still catches a date written with the wrong offset.
    EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTime())), 3600);
}

// --- Attachments, copies, files --------------------------------------------------------------

TEST(MimeMessage, AttachmentsMakeTheMessageMixedAndKeepTheirBytes)
{
    MimeMessage message;
    message.setPlainBody(u"See the report."_s);
    // The length is given because of the zero byte in the middle. The literal has 19 bytes, so 20
    // takes in its closing zero too, and the data ends with a zero byte that must also survive.
    const QByteArray pdf("%PDF-1.4\0\x01\xff\xfe binary", 20);
    message.addAttachment({u"Rapor \u015eubat.pdf"_s, u"application/pdf"_s, pdf});
    // "no type" is not a valid MIME type; the part is then written as application/octet-stream, as
    // the layout below shows.
    message.addAttachment({u"data.bin"_s, u"no type"_s, pngData});
    EXPECT_EQ(partLayout(message.toBytes()),
              (QStringList{u"multipart/mixed"_s, u"text/plain 7bit"_s, u"application/pdf base64"_s,
                           u"application/octet-stream base64"_s}));

    const QList<Attachment> back = reparsed(message.wireBytes()).attachments();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].fileName, u"Rapor \u015eubat.pdf"_s);
    EXPECT_EQ(back[0].mimeType, u"application/pdf"_s);
    EXPECT_EQ(back[0].data, pdf);
    EXPECT_EQ(back[1].data, pngData);

    message.removeAttachment(0);
    ASSERT_EQ(message.attachments().size(), 1);
    EXPECT_EQ(message.attachments()[0].fileName, u"data.bin"_s);
    // Taking out an attachment leaves the body alone, and the one behind it moves up to position
    // 0.
    EXPECT_EQ(message.plainBody(), u"See the report."_s);
    EXPECT_THROW(message.removeAttachment(1), mm::Error);
}

// An attachment goes out as base64 in lines of 76 characters, whatever its length against the
// 3-byte groups and the 57-byte lines, and reads back byte for byte, from the copy as sent and
// from the message itself.
TEST(MimeMessage, AttachmentsOfEveryLengthAreBase64InLinesOf76)
{
    // A line of 76 characters holds 57 bytes, as every 3 bytes become 4 characters. So 56, 57 and
    // 58 lie around the end of the first line, 114 fills exactly two, and 0 to 3 cover the
    // padding. The last size is one byte past 100 KiB.
    for (const qsizetype size : {0, 1, 2, 3, 56, 57, 58, 114, 1000, 100 * 1024 + 1}) {
        QByteArray data(size, Qt::Uninitialized);
        // Since 131 is odd, 256 bytes in a row take on each value once; adding the size gives the
        // lengths different data.
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char((i * 131 + size) % 256);
        MimeMessage message;
        message.addAttachment({u"file.bin"_s, u"application/octet-stream"_s, data});
        const QByteArray wire = message.wireBytes();
        // Finds the start of the encoded data: the first blank line after the file name, which is
        // in the header of the part.
        const qsizetype start = wire.indexOf("\r\n\r\n", wire.indexOf("file.bin")) + 4;
        // The next boundary ends the data. Base64 has no hyphen, so the pattern can't match inside
        // it.
        const qsizetype end = wire.indexOf("\r\n--", start);
        const QList<QByteArray> lines = wire.sliced(start, end - start).trimmed().split('\n');
        QByteArray encoded;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Lines are split at LF and keep their CR, so a full line counts 77. The last one may
            // be shorter, and trimming has taken its CR.
            EXPECT_LE(lines[i].size(), 77) << size;                                                 // and its CR
            EXPECT_TRUE(i + 1 == lines.size() || lines[i].size() == 77) << size << " line " << i;   // 76 and CR
            encoded += lines[i].trimmed();
        }
        // Joining the lines must give the plain base64 of the data, so no character was lost or
        // added at a line break.
        EXPECT_EQ(encoded, data.toBase64()) << size;
        ASSERT_EQ(reparsed(wire).attachments().size(), 1) << size;
        EXPECT_EQ(reparsed(wire).attachments()[0].data, data) << size;
        EXPECT_EQ(message.attachments()[0].data, data) << size;
        // Written as GMime writes what it read back, with either line end.
        EXPECT_EQ(reparsed(message.toBytes()).toBytes(), message.toBytes()) << size;
        EXPECT_EQ(MimeMessage(message).toBytes(), message.toBytes()) << size;
    }
}

// Pictures and attachments in one message, one removed again: each part is written in its place.
TEST(MimeMessage, PicturesAndAttachmentsAddedAndRemovedAreWrittenInTheirPlaces)
{
    MimeMessage message;
    // The HTML refers to the picture by its content id, the same one given to addInlinePart
    // without the "cid:".
    message.setHtmlBody(u"<p>Logo <img src=\"cid:logo@corvane\"></p>"_s);
    message.addInlinePart(u"logo@corvane"_s, {u"logo.png"_s, u"image/png"_s, pngData});
    message.addAttachment({u"first.pdf"_s, u"application/pdf"_s, QByteArray(5000, 'a')});
    message.addAttachment({u"second.pdf"_s, u"application/pdf"_s, QByteArray(3000, 'b')});
    // Removes first.pdf. The two files differ in length and content, so it shows clearly which of
    // them is left.
    message.removeAttachment(0);
    const QByteArray bytes = message.toBytes();
    // The picture belongs to the HTML and shares a multipart/related with it inside the
    // alternative, while the attachment stays outside at the level of the multipart/mixed.
    EXPECT_EQ(
        partLayout(bytes),
        (QStringList{u"multipart/mixed"_s, u"multipart/alternative"_s, u"text/plain 7bit"_s, u"multipart/related"_s,
                     u"text/html 7bit"_s, u"image/png base64"_s, u"application/pdf base64"_s}));
    const MimeMessage back = reparsed(bytes);
    ASSERT_EQ(back.attachments().size(), 1);
    EXPECT_EQ(back.attachments()[0].fileName, u"second.pdf"_s);
    EXPECT_EQ(back.attachments()[0].data, QByteArray(3000, 'b'));
    ASSERT_EQ(back.inlineParts().size(), 1);
    EXPECT_EQ(back.inlineParts()[0].second.data, pngData);
    EXPECT_EQ(back.toBytes(), bytes);
    // Twelve parts, the last (a picture) written first: each is told from the others ("1." is
    // no prefix of "11.").
    MimeMessage many;
    // Each attachment has its own length and letter, from 101 times "b" to 111 times "l", so two
    // parts exchanged by mistake can't compare equal.
    for (int i = 1; i <= 11; ++i)
        many.addAttachment({u"%1.bin"_s.arg(i), u"application/octet-stream"_s, QByteArray(100 + i, char('a' + i))});
    many.setHtmlBody(u"<img src=\"cid:p@corvane\">"_s);
    many.addInlinePart(u"p@corvane"_s, {u"p.png"_s, u"image/png"_s, pngData});
    const MimeMessage manyBack = reparsed(many.toBytes());
    const QList<Attachment> read = manyBack.attachments();
    ASSERT_EQ(read.size(), 11);
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(read[i - 1].data, QByteArray(100 + i, char('a' + i))) << i;
    ASSERT_EQ(manyBack.inlineParts().size(), 1);
    EXPECT_EQ(manyBack.inlineParts()[0].second.data, pngData);

    // Assignment and move must carry over pictures and attachments as well; the bytes are compared
    // because they cover all parts at once.
    MimeMessage assigned;
    assigned = message;
    EXPECT_EQ(assigned.toBytes(), bytes);
    MimeMessage moved(std::move(assigned));
    EXPECT_EQ(moved.toBytes(), bytes);
}

TEST(MimeMessage, CopyIsIndependentAndKeepsEverything)
{
    const MimeMessage original = sample("mixed-attachments.eml");
    const QByteArray before = original.toBytes();

    MimeMessage copy = original;
    EXPECT_EQ(copy.toBytes(), before);   // headers, bodies, attachments and layout alike

    // The changes touch headers, body and attachments, since a copy could share any of them with
    // the original.
    copy.setSubject(u"Changed"_s);
    copy.setHtmlBody(u"<p>New</p>"_s);
    copy.setAddresses(AddressField::To, u"other@example.org"_s);
    copy.setHeader(u"X-Corvane-Row"_s, u"1"_s);
    copy.removeAttachment(0);
    EXPECT_EQ(original.toBytes(), before);
    EXPECT_EQ(original.attachments().size(), 2);
    EXPECT_FALSE(original.hasHtmlBody());

    MimeMessage assigned;
    assigned = copy;
    // Changed after the assignment, so the assigned message would show the new subject if the two
    // still shared anything.
    copy.setSubject(u"Changed again"_s);
    EXPECT_EQ(assigned.subject(), u"Changed"_s);
    EXPECT_EQ(assigned.attachments().size(), 1);
    EXPECT_TRUE(assigned.hasHtmlBody());

    const MimeMessage moved = std::move(assigned);
    EXPECT_EQ(moved.subject(), u"Changed"_s);
}

struct ChangeCase {
    const char *name;
    std::function<void(MimeMessage &)> change;

    friend void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }
};

class CopyAfterAChange : public testing::TestWithParam<ChangeCase>
{};

// A message copied, changed and copied again: the second copy has the change.
TEST_P(CopyAfterAChange, HasTheChange)
{
    // The sample has recipients, a plain body and attachments, so the cases that remove something
    // find something to remove.
    MimeMessage message = sample("mixed-attachments.eml");
    // This copy has to come before the change: whatever the message keeps from being copied is
    // then already there, and a later copy made from outdated content would show.
    const MimeMessage before(message);
    GetParam().change(message);
    const QByteArray changed = message.toBytes();
    // Makes sure the change shows in the bytes at all; otherwise the comparisons below would prove
    // nothing.
    ASSERT_NE(changed, before.toBytes());

    // The copy constructor and the assignment are tried separately, as each could miss the change
    // on its own.
    EXPECT_EQ(MimeMessage(message).toBytes(), changed);
    MimeMessage assigned;
    assigned = message;
    EXPECT_EQ(assigned.toBytes(), changed);
}

// Each case uses a different way to change a message. A new setter needs a case here too, because
// a copy that misses its change can look right everywhere else.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyAfterAChange,
    testing::Values(
        ChangeCase{"subject", [](MimeMessage &m) { m.setSubject(u"Other"_s); }},
        ChangeCase{"plain_body", [](MimeMessage &m) { m.setPlainBody(u"Other"_s); }},
        ChangeCase{"html_body", [](MimeMessage &m) { m.setHtmlBody(u"<p>Other</p>"_s); }},
        ChangeCase{"html_body_removed",
                   [](MimeMessage &m) {
                       m.setHtmlBody(u"<p>x</p>"_s);
                       const MimeMessage written(m);   // written out for copies with its HTML part
                       m.removeHtmlBody();
                   }},
        ChangeCase{"addresses", [](MimeMessage &m) { m.setAddresses(AddressField::Cc, u"c@example.org"_s); }},
        ChangeCase{"address_added", [](MimeMessage &m) { m.addAddress(AddressField::Bcc, u"b@example.org"_s); }},
        ChangeCase{"address_removed", [](MimeMessage &m) { m.removeAddress(AddressField::To, 0); }},
        ChangeCase{"from", [](MimeMessage &m) { m.setFrom(u"Other"_s, u"other@example.org"_s); }},
        ChangeCase{"header", [](MimeMessage &m) { m.setHeader(u"X-Corvane-Row"_s, u"7"_s); }},
        ChangeCase{"attachment_added",
                   [](MimeMessage &m) {
                       m.addAttachment({u"a.txt"_s, u"text/plain"_s, "a"});
                   }},
        ChangeCase{"attachment_removed", [](MimeMessage &m) { m.removeAttachment(0); }},
        ChangeCase{"identity", [](MimeMessage &m) { m.renewIdentity(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MimeMessage, WrittenFileReadsBackTheSameAndReplacesAnOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"draft.eml"_s);
    MimeMessage message = sample("alternative-draft-crlf.eml");
    message.addAttachment({u"list.csv"_s, u"text/csv"_s, csvData});
    message.setAddresses(AddressField::Bcc, u"hidden@example.org"_s);
    // An empty message is written first, so the second write has to replace an existing file and
    // none of the old content may remain.
    ASSERT_TRUE(MimeMessage().writeFile(path).ok());
    const auto written = message.writeFile(path);
    ASSERT_TRUE(written.ok()) << written.error().toStdString();

    const auto read = MimeMessage::readFile(path);
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read->toBytes(), message.toBytes());
    // A file holds the stored form, so Bcc must be in it, unlike in the wire form.
    EXPECT_EQ(read->addresses(AddressField::Bcc), QStringList{u"hidden@example.org"_s});
    // Hidden files are listed as well, so a temporary file left behind by the writing would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"draft.eml"_s});
}

TEST(MimeMessage, WritingIntoAMissingFolderSaysWhere)
{
    QTemporaryDir dir;
    // Only the parent folder is missing. Writing must not create it, but report an error.
    const QString path = dir.filePath(u"missing/draft.eml"_s);
    const auto written = MimeMessage().writeFile(path);
    ASSERT_FALSE(written.ok());
    // The message is meant for people, so the path appears in it with the separators of the
    // platform.
    EXPECT_TRUE(written.error().contains(QDir::toNativeSeparators(path))) << written.error().toStdString();
}

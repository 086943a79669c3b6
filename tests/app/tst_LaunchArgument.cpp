// What corvane makes of its command-line arguments: mailto: links (RFC 6068), file paths and
// file: URLs as the desktop passes them, and URLs it cannot open.

#include "LaunchArgument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using app::LaunchArgument;
using app::MailtoLink;

// Checks how one command-line string becomes a mailto: link or a file path, without a host or a
// window. Tables feed MailtoLink::parse and LaunchArgument::parse; a link is compared with one
// built by link(), while an argument has to give a path, or an error that quotes it. The current
// folder matters too: "notes:draft.eml" is a file where one of that name exists and an unknown
// scheme elsewhere, so one test changes folder and leaves it again. The declaration here lets
// table rows carry a MailtoLink.
Q_DECLARE_METATYPE(MailtoLink)

namespace {

// Takes subject and body before cc and bcc, since more rows need them and can then leave out the
// rest. The initialiser goes by the order of the struct's members, so the values are put back in
// that order here.
MailtoLink link(QStringList to, QString subject = {}, QString body = {}, QStringList cc = {}, QStringList bcc = {})
{
    return MailtoLink{std::move(to), std::move(cc), std::move(bcc), std::move(subject), std::move(body)};
}

}   // namespace

class tst_LaunchArgument : public QObject
{
    Q_OBJECT

private slots:
    void mailto_data();
    void mailto();
    void notMailto();
    void argument_data();
    void argument();
    void fileThatLooksLikeAUrlIsAFile();
    void otherUrlsAreRefusedByName_data();
    void otherUrlsAreRefusedByName();
};

void tst_LaunchArgument::mailto_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<MailtoLink>("expected");
    QTest::newRow("address only") << u"mailto:ann@example.org"_s << link({u"ann@example.org"_s});
    QTest::newRow("scheme in capitals") << u"MAILTO:ann@example.org"_s << link({u"ann@example.org"_s});
    // A link without an address is still valid and gives empty fields, unlike "mailto" without its
    // colon, which notMailto() expects to be refused.
    QTest::newRow("empty link") << u"mailto:"_s << link({});
    QTest::newRow("subject and body") << u"mailto:ann@example.org?subject=Spring%20news&body=Hello%20Ann"_s
                                      << link({u"ann@example.org"_s}, u"Spring news"_s, u"Hello Ann"_s);
    QTest::newRow("field names in any case")
        << u"mailto:ann@example.org?Subject=Hi&BODY=Text"_s << link({u"ann@example.org"_s}, u"Hi"_s, u"Text"_s);
    // Addresses before the question mark come first, then those of the to field; the encoded space
    // after the comma is trimmed off.
    QTest::newRow("several addresses, more in a to field")
        << u"mailto:ann@example.org,%20bob@example.org?to=cy@example.org"_s
        << link({u"ann@example.org"_s, u"bob@example.org"_s, u"cy@example.org"_s});
    QTest::newRow("cc and bcc") << u"mailto:?cc=ann@example.org&bcc=bob@example.org,cy@example.org"_s
                                << link({}, {}, {}, {u"ann@example.org"_s},
                                        {u"bob@example.org"_s, u"cy@example.org"_s});
    QTest::newRow("plus is no space") << u"mailto:a+news@example.org?subject=1+1"_s
                                      << link({u"a+news@example.org"_s}, u"1+1"_s);
    // %C3%BC are the two UTF-8 bytes of one letter, so the bytes have to be put together before
    // they are turned into text.
    QTest::newRow("UTF-8 percent-encoded") << u"mailto:ann@example.org?subject=Gr%C3%BC%C3%9Fe"_s
                                           << link({u"ann@example.org"_s}, QString::fromUtf8("Grüße"));
    // The fields have to be split before they are decoded: decoded first, "Q%26A" would end at the
    // ampersand and leave a subject of "Q".
    QTest::newRow("encoded ampersand and equals sign stay in the value")
        << u"mailto:?subject=Q%26A&body=a%3Db"_s << link({}, u"Q&A"_s, u"a=b"_s);
    // The pair %0D%0A counts as one line break, not two, and a lone %0A gives the same.
    QTest::newRow("body line breaks become new lines")
        << u"mailto:?body=line%201%0D%0Aline%202%0Aline%203"_s << link({}, {}, u"line 1\nline 2\nline 3"_s);
    // A subject is one header line: a line break in it must not start another header.
    QTest::newRow("line break in the subject becomes a space")
        << u"mailto:?subject=Hi%0D%0ABcc:%20eve@example.org"_s << link({}, u"Hi Bcc: eve@example.org"_s);
    // A repeated subject or body neither replaces the first nor is appended to it.
    QTest::newRow("first subject and body count")
        << u"mailto:?subject=one&subject=two&body=a&body=b"_s << link({}, u"one"_s, u"a"_s);
    QTest::newRow("other fields and fields without value ignored")
        << u"mailto:ann@example.org?in-reply-to=%3Cx@y%3E&subject&body=Text"_s
        << link({u"ann@example.org"_s}, {}, u"Text"_s);
    // Splitting at the commas gives four parts, three of them empty; only the address remains.
    QTest::newRow("empty addresses dropped") << u"mailto:,ann@example.org,,"_s << link({u"ann@example.org"_s});
}

void tst_LaunchArgument::mailto()
{
    QFETCH(QString, uri);
    QFETCH(MailtoLink, expected);
    const auto parsed = MailtoLink::parse(uri);
    QVERIFY(parsed);
    // Compared member by member, so a failure names the one that differs.
    QCOMPARE(parsed->to, expected.to);
    QCOMPARE(parsed->cc, expected.cc);
    QCOMPARE(parsed->bcc, expected.bcc);
    QCOMPARE(parsed->subject, expected.subject);
    QCOMPARE(parsed->body, expected.body);
}

// The scheme has to stand at the very start and with its colon; "mailto:" further on in another
// URL does not count.
void tst_LaunchArgument::notMailto()
{
    QVERIFY(!MailtoLink::parse(u"mailto"_s));
    QVERIFY(!MailtoLink::parse(u"ann@example.org"_s));
    QVERIFY(!MailtoLink::parse(u"https://example.org/mailto:ann@example.org"_s));
}

void tst_LaunchArgument::argument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("filePath");
    QTest::newRow("absolute path") << u"/home/ann/draft.eml"_s << u"/home/ann/draft.eml"_s;
    // Parsing does not resolve the path against the current folder.
    QTest::newRow("relative path stays relative") << u"mail/draft.eml"_s << u"mail/draft.eml"_s;
    QTest::newRow("file URL, decoded") << u"file:///home/ann/Spring%20news.eml"_s << u"/home/ann/Spring news.eml"_s;
    // "localhost" as the host means this machine, the same as no host at all; any other name is
    // refused, see the row with "server" below.
    QTest::newRow("file URL of localhost") << u"file://localhost/tmp/a.vcf"_s << u"/tmp/a.vcf"_s;
    // A single letter before the colon is read as a drive, so the text is kept whole as a path.
    QTest::newRow("drive letter is no scheme") << u"c:draft.eml"_s << u"c:draft.eml"_s;
}

void tst_LaunchArgument::argument()
{
    QFETCH(QString, argument);
    QFETCH(QString, filePath);
    const auto parsed = LaunchArgument::parse(argument);
    QVERIFY2(parsed, qPrintable(parsed.error()));
    QCOMPARE(parsed->filePath, filePath);
    QVERIFY(!parsed->mailto);

    // The other way round: a link fills mailto and leaves filePath empty, so a caller can tell the
    // two kinds apart.
    const auto mailto = LaunchArgument::parse(u"mailto:ann@example.org"_s);
    QVERIFY(mailto && mailto->mailto && mailto->filePath.isEmpty());
}

void tst_LaunchArgument::fileThatLooksLikeAUrlIsAFile()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The name is looked up relative to the current folder, so the test has to be inside the one
    // that holds the file.
    QVERIFY(QDir::setCurrent(folder.path()));
    QFile file(u"notes:draft.eml"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto parsed = LaunchArgument::parse(u"notes:draft.eml"_s);
    QVERIFY2(parsed, qPrintable(parsed.error()));
    QCOMPARE(parsed->filePath, u"notes:draft.eml"_s);
    // The current folder belongs to the whole process; it is left before the temporary folder is
    // deleted at the end of this function.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void tst_LaunchArgument::otherUrlsAreRefusedByName_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("web page") << u"https://example.org/news.eml"_s;
    QTest::newRow("file URL of another machine") << u"file://server/share/draft.eml"_s;
    QTest::newRow("unknown scheme") << u"notes:draft.eml"_s;
}

void tst_LaunchArgument::otherUrlsAreRefusedByName()
{
    QFETCH(QString, argument);
    const auto parsed = LaunchArgument::parse(argument);
    QVERIFY(!parsed);
    // The user may have passed several arguments, so the message has to quote the refused one, and
    // it also mentions mailto: links.
    QVERIFY2(parsed.error().contains(u'"' + argument + u'"'), qPrintable(parsed.error()));
    QVERIFY(parsed.error().contains(u"mailto:"_s));
}

// Nothing here creates a widget, so an application object without a display is enough.
QTEST_GUILESS_MAIN(tst_LaunchArgument)
#include "tst_LaunchArgument.moc"

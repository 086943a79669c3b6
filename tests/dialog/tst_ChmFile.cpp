/*
 * Tests ChmFile, the reader of compiled help files, on the help files in the build's Languages
 * folder and on small inputs written out here. Shipped files are opened, their contents listed and
 * their topics read page by page; decodeHtml, parseContents and codePageOfLcid are static and get
 * their input directly, without a file. Damaged copies are written to a temporary folder first.
 * The English messages have to be loaded before any of this, because the tests of refused files
 * look for English words in the error text.
 */
#include "dialog/ChmFile.h"
#include "host/TextUtil.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using dialog::ChmFile;

namespace {

// Built before main runs, which a QDir allows as it needs no application object. MM_PROGRAM_DIR
// must be a string literal, or the two pieces would not join into one path.
const QDir languages(QStringLiteral(MM_PROGRAM_DIR "/Languages"));

// Gives null when the file cannot be opened, after writing the reason to the test log, so callers
// check the pointer before they use it. The caller owns the reader.
std::unique_ptr<ChmFile> openShipped(const QString &name)
{
    mm::Result<std::unique_ptr<ChmFile>> help = ChmFile::open(languages.filePath(name));
    if (!help)
        qWarning("%s", qUtf8Printable(help.error()));
    // The unique_ptr cannot be copied, so it is moved out of the result.
    return help ? std::move(help).value() : nullptr;
}

QStringList topicLines(const QList<ChmFile::Topic> &topics)
{
    QStringList lines;
    for (const ChmFile::Topic &topic : topics)
        lines.append(QString(qsizetype(topic.level) * 2, u' ') + topic.name + u" -> "_s + topic.path);
    return lines;
}

}   // namespace

// The private slots are the tests. For a slot that has a partner ending in _data, QTest calls the
// partner first to fill the table and then runs the slot once per row. initTestCase runs once,
// before the others.
class tst_ChmFile : public QObject
{
    Q_OBJECT

private slots:
    // The messages are the English language file's, as the add-in loads a language first.
    void initTestCase()
    {
        language::setProgramFolder(QStringLiteral(MM_PROGRAM_DIR));
        language::LoadLanguageFile(QStringLiteral("ENGLISH"));
        // The folder is needed only while the language file is found and loaded. The loaded
        // messages must outlast this reset, as later tests read them.
        language::setProgramFolder({});
    }

    // The help files the build compiles, as this reader and as an outside viewer read them.
    void shippedHelp_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<quint32>("lcid");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("secondTopic");
        QTest::addColumn<QString>("startWords");
        // The u suffix matters: QTest stops the program when a value's type differs from its
        // column's, and the lcid column holds quint32.
        QTest::newRow("English") << u"ENGLISH.chm"_s << 0x0409u << 1252 << u"Corvane Mass Mailer Help"_s
                                 << u"Picking the recipients"_s << u"sends the message you have composed"_s;
        // The Turkish texts contain ı, which windows-1252 does not have, so this row fails if 1254
        // is not used.
        QTest::newRow("Turkish") << u"TURKISH.chm"_s << 0x041Fu << 1254 << u"Corvane Mass Mailer Yardım"_s
                                 << u"Alıcıları seçme"_s << u"yazdığınız iletiyi"_s;
    }
    void shippedHelp()
    {
        QFETCH(QString, file);
        QFETCH(quint32, lcid);
        QFETCH(int, codePage);
        QFETCH(QString, title);
        QFETCH(QString, secondTopic);
        QFETCH(QString, startWords);
        const std::unique_ptr<ChmFile> help = openShipped(file);
        // QVERIFY leaves the function on failure, so the lines below never use a null pointer.
        QVERIFY(help);
        QCOMPARE(help->lcid(), lcid);
        QCOMPARE(help->codePage(), codePage);
        QCOMPARE(help->title(), title);
        QCOMPARE(help->defaultTopic(), u"/index.html"_s);
        // Both languages must list exactly ten topics, so adding or removing a help page means
        // changing this number.
        QCOMPARE(help->topics().size(), 10);
        QCOMPARE(help->topics().at(1).name, secondTopic);
        for (const ChmFile::Topic &topic : help->topics())
            QVERIFY2(help->readPage(topic.path), qPrintable(topic.path));
        QVERIFY(help->readPage(help->defaultTopic())->contains(startWords));

        // An outside viewer decodes every page in the code page of the help's language: the
        // compiled pages must be in it and say so.
        const QByteArray raw = help->read(u"index.html"_s).value();
        // Looks for this exact spelling, lower case and double quotes included. The same charset
        // written another way fails here even if it decodes correctly.
        QVERIFY(raw.contains("charset=\"windows-" + QByteArray::number(codePage) + '"'));
        // Decodes with the code page alone and takes no notice of the charset the page declares.
        QVERIFY(host::decodeCodePage(raw, codePage)->contains(startWords));
    }

    // Every language's help has the same pages as the English one, each in its contents and
    // readable, and none names a page that is not there.
    void everyPageIsThereInEveryLanguage_data()
    {
        QTest::addColumn<QString>("file");
        // English has no row because it is the reference the others are compared with.
        for (const char *name : {"GERMAN.chm", "FRENCH.chm", "SPANISH.chm", "TURKISH.chm"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyPageIsThereInEveryLanguage()
    {
        QFETCH(QString, file);
        const std::unique_ptr<ChmFile> english = openShipped(u"ENGLISH.chm"_s);
        const std::unique_ptr<ChmFile> help = openShipped(file);
        QVERIFY(english && help);
        const auto pages = [](const ChmFile &chm) {
            QStringList paths;
            for (const ChmFile::Topic &topic : chm.topics())
                paths.append(topic.path);
            return paths;
        };
        // Compares the lists position by position, so the topics must also come in the same order
        // in each language.
        QCOMPARE(pages(*help), pages(*english));
        // The two lists are known to be equal at this point, so looking in the English one covers
        // the language under test as well.
        for (const QString &path :
             {u"/runs.html"_s, u"/delivery.html"_s, u"/preview.html"_s, u"/sources.html"_s, u"/commandline.html"_s})
            QVERIFY2(pages(*english).contains(path), qPrintable(path));
        // Takes the target of a link and leaves out a fragment: href="runs.html#x" gives
        // runs.html. A link of the form href="#x" has no character to capture before the hash and
        // is passed over.
        static const QRegularExpression link(u"href=\"([^\":#]+)"_s);
        for (const QString &path : pages(*help)) {
            const std::optional<QString> page = help->readPage(path);
            QVERIFY2(page, qPrintable(path));
            for (const QRegularExpressionMatch &match : link.globalMatch(*page)) {
                const QString target = match.captured(1);
                // read is enough here, since only the presence of the target counts and an href
                // can also name a style sheet, which is no page.
                QVERIFY2(help->read(target), qPrintable(path + u" links to "_s + target));
            }
        }
    }

    void decodeHtml_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("expected");
        // The fallback differs from the declared charset, so the row passes only if the
        // declaration wins: the two bytes are one ı in UTF-8 but two characters in windows-1254.
        QTest::newRow("meta charset utf-8")
            << QByteArray("<meta charset=\"utf-8\">\xC4\xB1") << 1254 << u"<meta charset=\"utf-8\">ı"_s;
        // The fallback 0 is of no use, so the byte FD can become ı only through the declared
        // charset, whose name is written here with a capital W. Under windows-1252 it would be ý.
        QTest::newRow("http-equiv windows-1254")
            << QByteArray("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1254\">\xFD") << 0
            << u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Windows-1254\">ı"_s;
        QTest::newRow("xml declaration") << QByteArray("<?xml version='1.0' encoding='windows-1251'?>\xC4") << 1252
                                         << u"<?xml version='1.0' encoding='windows-1251'?>Д"_s;
        // In strict ISO 8859-1 the byte 80 is a control character. Treating that name as
        // windows-1252, as browsers do, makes it €. The value also has no quotes here.
        QTest::newRow("latin-1 read as 1252")
            << QByteArray("<meta charset=iso-8859-1>\x80") << 1254 << u"<meta charset=iso-8859-1>€"_s;
        QTest::newRow("no declaration: the help's code page") << QByteArray("<p>\xFD</p>") << 1254 << u"<p>ı</p>"_s;
        // The same byte FD is ı in the row above and ý here; with no usable declaration, only the
        // fallback decides between them.
        QTest::newRow("unknown name: the help's code page")
            << QByteArray("<meta charset=\"x-nonsense\">\xFD") << 1252 << u"<meta charset=\"x-nonsense\">ý"_s;
        // A fallback that cannot be used is itself replaced by 1252, where E9 is é.
        QTest::newRow("unsupported fallback: 1252") << QByteArray("\xE9") << 99999 << u"é"_s;
    }
    void decodeHtml()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, fallback);
        QFETCH(QString, expected);
        QCOMPARE(ChmFile::decodeHtml(bytes, fallback), expected);
    }

    void parseContents_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QStringList>("expected");
        // Writes one entry the way a contents file holds it. A null local leaves out the Local
        // parameter, which makes a heading without a page; an empty name still writes the Name
        // parameter, with nothing in it.
        const auto entry = [](const char *name, const char *local) {
            QString object = u"<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"%1\">"_s.arg(
                QString::fromUtf8(name));
            if (local)
                object += u"<param name=\"Local\" value=\"%1\">"_s.arg(QString::fromUtf8(local));
            return object + u"</OBJECT>"_s;
        };
        // Paths come out with one leading slash whether or not the entry had it, and a fragment
        // such as #x stays.
        QTest::newRow("flat") << u"<UL>"_s + entry("A", "a.html") + entry("B", "/b.html#x") + u"</UL>"_s
                              << QStringList{u"A -> /a.html"_s, u"B -> /b.html#x"_s};
        // The level is the number of open lists less one: Book is at 0, Page at 1 and Deep at 2.
        // The two closing tags after Deep lead back to 0, where After stands. A heading without a
        // page keeps its line with an empty path.
        QTest::newRow("nested, heading without page")
            << u"<ul>"_s + entry("Book", nullptr) + u"<ul>"_s + entry("Page", "p.html") + u"<ul>"_s
                + entry("Deep", "d.html") + u"</ul></ul>"_s + entry("After", "z.html") + u"</ul>"_s
            << QStringList{u"Book -> "_s, u"  Page -> /p.html"_s, u"    Deep -> /d.html"_s, u"After -> /z.html"_s};
        // A character can be given by name, in decimal or in hexadecimal: &#305; is ı and &#x15F;
        // is ş. Attributes in single quotes count like those in double quotes.
        QTest::newRow("entities and single quotes")
            << u"<ul><li><object type='text/sitemap'><param name='Name' value='Tom &amp; &#305;&#x15F;'>"
               u"<param name='Local' value='t.html'></object></ul>"_s
            << QStringList{u"Tom & ış -> /t.html"_s};
        // The first object has another type, so its Name must not become a topic. The entry with
        // the empty name is dropped although it has a page.
        QTest::newRow("site properties and unnamed entries left out")
            << u"<object type=\"text/site properties\"><param name=\"Name\" value=\"x\"></object><ul>"_s
                + entry("", "n.html") + entry("Kept", "k.html") + u"</ul>"_s
            << QStringList{u"Kept -> /k.html"_s};
        // Surplus closing tags must not push the level below 0, and an entry outside any list is
        // still taken.
        QTest::newRow("unbalanced lists stay at the top")
            << u"</ul></ul>"_s + entry("A", "a.html") << QStringList{u"A -> /a.html"_s};
    }
    void parseContents()
    {
        QFETCH(QString, contents);
        QFETCH(QStringList, expected);
        QCOMPARE(topicLines(ChmFile::parseContents(contents)), expected);
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QFile english(languages.filePath(u"ENGLISH.chm"_s));
        QVERIFY(english.open(QIODevice::ReadOnly));
        const QByteArray whole = english.readAll();
        QTest::newRow("empty") << QByteArray() << u"not a compiled help file"_s;
        QTest::newRow("text") << QByteArray("<html>not a help file</html>") << u"not a compiled help file"_s;
        // These 96 bytes begin as a real help file does, so the refusal has to come from what is
        // missing after them.
        QTest::newRow("header only") << whole.left(0x60) << u"not a compiled help file"_s;
        // A third of the file is refused for another reason: it passes as compiled help, but its
        // start page is not found. The row therefore depends on how the built file is laid out.
        QTest::newRow("cut short") << whole.left(whole.size() / 3) << u"no start page"_s;
        QByteArray scrambled = whole;
        // The first 512 bytes stay as they are and from there one byte in seven is altered, so the
        // damage lies behind an intact beginning. XOR with a nonzero value changes each byte it
        // touches.
        for (qsizetype i = 0x200; i < scrambled.size(); i += 7)
            scrambled[i] = char(scrambled.at(i) ^ 0x5A);
        QTest::newRow("scrambled") << scrambled << QString();   // refused or read: never a crash
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QFile file(folder.filePath(u"BROKEN.chm"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what is still buffered; ChmFile then opens the file by name and finds
        // it complete.
        file.close();
        const mm::Result<std::unique_ptr<ChmFile>> help = ChmFile::open(file.fileName());
        // An empty reason accepts either outcome of open. If the file was opened, its start page
        // is read too, to reach damage that shows only when a page is unpacked; whether a page
        // comes back does not matter.
        if (reason.isEmpty()) {
            if (help)
                (*help)->readPage((*help)->defaultTopic());
            return;
        }
        QVERIFY(!help);
        QVERIFY2(help.error().contains(reason), qPrintable(help.error()));
        QVERIFY(help.error().contains(file.fileName()));
    }

    void missingFileAndMissingPages()
    {
        const mm::Result<std::unique_ptr<ChmFile>> missing = ChmFile::open(languages.filePath(u"NOPE.chm"_s));
        QVERIFY(!missing);
        QVERIFY(missing.error().contains(u"does not exist"_s));

        const std::unique_ptr<ChmFile> help = openShipped(u"ENGLISH.chm"_s);
        QVERIFY(help);
        QVERIFY(!help->read(u"/nope.html"_s));
        // The path is looked up among the names inside the help file, so ".." must not lead to a
        // language file on the disk.
        QVERIFY(!help->readPage(u"../ENGLISH.lng"_s));
        QVERIFY(help->read(u"INDEX.HTML"_s));   // names in a help file ignore case
    }

    void codePageOfLcid_data()
    {
        QTest::addColumn<quint32>("lcid");
        QTest::addColumn<int>("codePage");
        QTest::newRow("English (US)") << 0x0409u << 1252;
        QTest::newRow("German") << 0x0407u << 1252;
        QTest::newRow("Turkish") << 0x041Fu << 1254;
        QTest::newRow("Russian") << 0x0419u << 1251;
        QTest::newRow("Greek") << 0x0408u << 1253;
        QTest::newRow("Vietnamese") << 0x042Au << 1258;
        // Both Chinese ids have the same primary language, 4, in their low ten bits and differ
        // only in the bits above. The language alone therefore cannot choose between 936 and 950.
        QTest::newRow("Chinese (PRC)") << 0x0804u << 936;
        QTest::newRow("Chinese (Taiwan)") << 0x0404u << 950;
        // The same holds for this pair: 0x041A and 0x0C1A share the primary language 0x1A, yet the
        // first needs 1250 and the second 1251.
        QTest::newRow("Croatian") << 0x041Au << 1250;
        QTest::newRow("Serbian (Cyrillic)") << 0x0C1Au << 1251;
        // An lcid of zero and one with an unknown language both give 1252, so callers get a usable
        // code page in either case.
        QTest::newRow("unset") << 0u << 1252;
        QTest::newRow("unknown") << 0x04FFu << 1252;
    }
    void codePageOfLcid()
    {
        QFETCH(quint32, lcid);
        QFETCH(int, codePage);
        QCOMPARE(ChmFile::codePageOfLcid(lcid), codePage);
    }
};

// The main made here builds a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ChmFile)
#include "tst_ChmFile.moc"

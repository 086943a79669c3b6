/*
 * Checks how language files are loaded, decoded and served as numbered texts. Each test writes
 * small .lng files into the fixture's own Languages folder, loads one by name and reads the result
 * through LangTexts, LangText and CodePage. The loaded texts are state shared by all these calls:
 * a successful load replaces them whole, a failed one leaves them alone, so the order of loads
 * within a test matters. Later tests cover filling in parameters, falling back to English and
 * refusing incomplete files.
 */
#include "LanguageFixture.h"
#include "QtPrinters.h"
#include "host/Error.h"

using namespace language;

namespace {

// Runs the call and returns the kind of the mm::Error it raises. If nothing is raised it marks the
// test as failed, so the General returned at the end cannot pass for a real result. Exceptions of
// other types go through to GoogleTest.
mm::ErrorKind errorKindOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const mm::Error &error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error was raised";
    return mm::ErrorKind::General;
}

}   // namespace

class LoadLanguage : public LanguageFixture
{};

TEST_F(LoadLanguage, DropsAPrefixOfTheLineNumbersDigitsPlusOneCharacter)
{
    QByteArray bytes = numberedLines(10);
    bytes += "10:eleventh  \r\n";   // text 10: three characters of prefix, trailing spaces kept
    writeLanguage(u"ELEVEN.lng"_s, bytes);
    LoadLanguageFile(u"ELEVEN"_s);
    ASSERT_EQ(LangTexts().size(), 11);
    EXPECT_EQ(LangText(Text(0)), u"English/0/x"_s);
    EXPECT_EQ(LangText(Text(1)), u"text 1"_s);
    EXPECT_EQ(LangText(Text(10)), u"eleventh  "_s);
}

// The four lines are "0=h/0", "1=", "2" and an empty one. "2" is shorter than its two-character
// prefix and gives an empty text rather than an error, and the final line end does not start a
// fifth line.
TEST_F(LoadLanguage, LinesNoLongerThanTheirPrefixGiveEmptyTexts)
{
    writeLanguage(u"SHORT.lng"_s, "0=h/0\r\n1=\r\n2\r\n\r\n");
    LoadLanguageFile(u"SHORT"_s);
    EXPECT_EQ(LangTexts(), (QStringList{u"h/0"_s, QString(), QString(), QString()}));
}

// CR LF has to count as one line end; taken as two it would insert an empty line and shift every
// later text by one. The last line counts although nothing ends it.
TEST_F(LoadLanguage, LinesEndAtCrLfCrOrLf)
{
    writeLanguage(u"MIXED.lng"_s, "0=h/0\n1=one\r2=two\r\n3=three");
    LoadLanguageFile(u"MIXED"_s);
    EXPECT_EQ(LangTexts(), (QStringList{u"h/0"_s, u"one"_s, u"two"_s, u"three"_s}));
}

TEST_F(LoadLanguage, FindsTheFileWithoutRegardToCaseButNeverOutsideTheFolder)
{
    writeLanguage(u"English.lng"_s, numberedLines(3));
    LoadLanguageFile(u"ENGLISH"_s);
    EXPECT_EQ(LangTexts().size(), 3);

    // SECRET.lng lies in the parent of Languages, exactly where "../SECRET" would lead. It has
    // five lines against the three held, so the size check at the end would reveal that it was
    // loaded.
    QFile outside(QDir(m_root.path()).filePath(u"SECRET.lng"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(numberedLines(5));
    // Closing flushes the buffered bytes, so the file is complete on disk before the load is
    // tried.
    outside.close();
    EXPECT_EQ(errorKindOf([] { LoadLanguageFile(u"../SECRET"_s); }), mm::ErrorKind::FileNotFound);
    EXPECT_EQ(errorKindOf([] { LoadLanguageFile(QString()); }), mm::ErrorKind::FileNotFound);
    EXPECT_EQ(LangTexts().size(), 3);
}

TEST_F(LoadLanguage, AShorterLanguageReplacesEveryTextOfALongerOne)
{
    writeLanguage(u"LONG.lng"_s, numberedLines(6));
    writeLanguage(u"SHORTER.lng"_s, numberedLines(3, "Other/0"));
    LoadLanguageFile(u"LONG"_s);
    LoadLanguageFile(u"SHORTER"_s);
    EXPECT_EQ(LangTexts().size(), 3);
    EXPECT_EQ(LangText(Text(0)), u"Other/0"_s);
    // Text 4 existed in LONG; it must be gone, not left over behind the three texts of SHORTER.
    EXPECT_EQ(errorKindOf([] { LangText(Text(4)); }), mm::ErrorKind::SubscriptOutOfRange);
}

TEST_F(LoadLanguage, FailuresKeepTheHeldTexts)
{
    writeLanguage(u"GOOD.lng"_s, numberedLines(4));
    writeLanguage(u"EMPTY.lng"_s, "");
    // One line more than the limit. A line has at most 18 bytes, as in "32768=text 32768" with its
    // line end, so the file stays near 590,000 bytes: below the 1 MB size limit, and it is the
    // line count that gets it refused.
    writeLanguage(u"HUGE.lng"_s, numberedLines(32769));
    writeLanguage(u"LARGEST.lng"_s, numberedLines(32768));
    LoadLanguageFile(u"GOOD"_s);

    try {
        LoadLanguageFile(u"MISSING"_s);
        FAIL() << "a missing file must raise";
    } catch (const mm::Error &error) {
        EXPECT_EQ(error.kind(), mm::ErrorKind::FileNotFound);
        EXPECT_TRUE(error.description().contains(u"Languages/MISSING.lng"_s)) << error.description().toStdString();
    }
    EXPECT_EQ(LangTexts().size(), 4);

    LoadLanguageFile(u"EMPTY"_s);   // no error, nothing changes
    EXPECT_EQ(LangTexts().size(), 4);

    EXPECT_EQ(errorKindOf([] { LoadLanguageFile(u"HUGE"_s); }), mm::ErrorKind::Overflow);
    EXPECT_EQ(LangTexts().size(), 4);

    LoadLanguageFile(u"LARGEST"_s);
    EXPECT_EQ(LangTexts().size(), 32768);
    // 32768 lines give the numbers 0 to 32767, the largest that fits in a qint16.
    EXPECT_EQ(LangText(Text(32767)), u"text 32767"_s);
}

TEST_F(LoadLanguage, AFileOverOneMegabyteIsRefusedUnread)
{
    // The x bytes of BLOATED.lng alone make 1,048,576, and the header and line ends push the file
    // over the limit. With two lines it cannot trip the line count limit, so the Overflow must
    // come from the size.
    writeLanguage(u"GOOD.lng"_s, numberedLines(4));
    writeLanguage(u"BLOATED.lng"_s,
                  "0=English/0/Windows-1252\r\n1=" + QByteArray(qsizetype(1024) * 1024, 'x') + "\r\n");
    LoadLanguageFile(u"GOOD"_s);
    try {
        LoadLanguageFile(u"BLOATED"_s);
        FAIL() << "a file over 1 MB must raise";
    } catch (const mm::Error &error) {
        EXPECT_EQ(error.kind(), mm::ErrorKind::Overflow);
        EXPECT_TRUE(error.description().contains(u"larger than 1024 KB"_s)) << error.description().toStdString();
    }
    EXPECT_EQ(LangTexts().size(), 4);
}

// The number between the slashes of text 0 picks the code page: 162 gives Windows-1254. The header
// literal is split after \xE7 because the following e would otherwise be read as another hex digit
// of the escape.
TEST_F(LoadLanguage, DecodesTheFileWithTheCodePageOfItsCharacterSet)
{
    // "Şu an" and "İptal" in Windows-1254; the same bytes read as Windows-1252 would be "Þu an", "Ýptal".
    writeLanguage(u"TR.lng"_s,
                  QByteArray("0=T\xFCrk\xE7"
                             "e/162/Windows-1254\r\n1=\xDEu an\r\n2=\xDDptal\r\n"));
    LoadLanguageFile(u"TR"_s);
    EXPECT_EQ(LangText(Text(0)), QString::fromUtf8("Türkçe/162/Windows-1254"));
    EXPECT_EQ(LangText(Text(1)), QString::fromUtf8("Şu an"));
    EXPECT_EQ(LangText(Text(2)), QString::fromUtf8("İptal"));
    // CodePage returns the character set number from the header, here 162, not the Windows code
    // page 1254 it stands for.
    EXPECT_EQ(CodePage(), 162);

    // The third header field is absent here, so the number 204 alone is enough to choose
    // Windows-1251.
    writeLanguage(u"RU.lng"_s, QByteArray("0=Russian/204\r\n1=\xC4\xE0\r\n"));
    LoadLanguageFile(u"RU"_s);
    EXPECT_EQ(LangText(Text(1)), QString::fromUtf8("Да"));
    EXPECT_EQ(CodePage(), 204);
}

TEST_F(LoadLanguage, AMissingOrUnknownCharacterSetDecodesAsWindows1252AndCodePageSaysSo)
{
    // The headers cover no second field, a field that is not a number, and a number that names no
    // character set. Loading accepts all three; the error comes when CodePage is asked.
    for (const QByteArray &header : {QByteArray("0=NoField"), QByteArray("0=Bad/x1"), QByteArray("0=Odd/999")}) {
        // Each pass overwrites the same file, so the load has to read it again although the name
        // has not changed.
        writeLanguage(u"ODD.lng"_s, header + "\r\n1=\xDE\r\n");
        LoadLanguageFile(u"ODD"_s);
        EXPECT_EQ(LangText(Text(1)), QString::fromUtf8("Þ")) << header.constData();
        EXPECT_THROW(CodePage(), mm::Error) << header.constData();
    }
}

// One Windows character set with its code page and a sample that decodes differently, or not at
// all, under a wrong choice.
struct CharsetCase {
    const char *name;
    int charset;
    // What windowsCodePage returns, which is not in every case the decoder used: set 2 gives 42,
    // yet its text reads as Windows-1252.
    int codePage;
    QByteArray text;   // text 1 of the file, in the character set's code page
    QString expected;
    friend void PrintTo(const CharsetCase &c, std::ostream *os) { *os << c.name; }
};

class WindowsCharset : public LanguageFixture, public testing::WithParamInterface<CharsetCase>
{};

// Checks the mapping first by itself and then through a loaded file. For greek, 161 maps to 1253,
// and the byte E1 under "0=Language/161/x" must come back as α.
TEST_P(WindowsCharset, IsAcceptedAndDecodesTheFileWithItsCodePage)
{
    const CharsetCase &c = GetParam();
    EXPECT_EQ(windowsCodePage(c.charset), c.codePage);
    writeLanguage(u"CS.lng"_s, "0=Language/" + QByteArray::number(c.charset) + "/x\r\n1=" + c.text + "\r\n");
    LoadLanguageFile(u"CS"_s);
    EXPECT_EQ(CodePage(), c.charset);
    EXPECT_EQ(LangText(Text(1)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsCharset,
    testing::Values(
        CharsetCase{"ansi", 0, 1252, "\xE9", u"é"_s}, CharsetCase{"default_is_western", 1, 1252, "\xE9", u"é"_s},
        CharsetCase{"symbol_text_reads_as_western", 2, 42, "\xE9", u"é"_s},
        CharsetCase{"mac_roman", 77, 10000, "\x8E", u"é"_s}, CharsetCase{"shift_jis", 128, 932, "\x82\xA0", u"あ"_s},
        CharsetCase{"hangeul", 129, 949, "\xB0\xA1", u"가"_s}, CharsetCase{"johab", 130, 1361, "\x88\x61", u"가"_s},
        CharsetCase{"gb2312", 134, 936, "\xD6\xD0", u"中"_s}, CharsetCase{"big5", 136, 950, "\xA4\xA4", u"中"_s},
        CharsetCase{"greek", 161, 1253, "\xE1", u"α"_s}, CharsetCase{"turkish", 162, 1254, "\xFE", u"ş"_s},
        CharsetCase{"vietnamese", 163, 1258, "\xF5", u"ơ"_s}, CharsetCase{"hebrew", 177, 1255, "\xE0", u"א"_s},
        CharsetCase{"arabic", 178, 1256, "\xC7", u"ا"_s}, CharsetCase{"baltic", 186, 1257, "\xE0", u"ą"_s},
        CharsetCase{"russian", 204, 1251, "\xC4\xE0", u"Да"_s}, CharsetCase{"thai", 222, 874, "\xA1", u"ก"_s},
        CharsetCase{"east_europe", 238, 1250, "\xB9", u"ą"_s}, CharsetCase{"oem", 255, 437, "\x82", u"é"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoadLanguage, NumbersThatAreNoWindowsCharacterSetStayAnError)
{
    // Most of these sit next to an accepted number: 3 after 2, 76 before 77, 164 after 163, 256
    // after 255. 1252 is a code page, which must not be taken for a character set.
    for (const int charset : {-1, 3, 76, 164, 256, 1252}) {
        EXPECT_EQ(windowsCodePage(charset), std::nullopt) << charset;
        writeLanguage(u"ODD.lng"_s, "0=Odd/" + QByteArray::number(charset) + "\r\n");
        LoadLanguageFile(u"ODD"_s);
        try {
            CodePage();
            ADD_FAILURE() << charset << " was accepted";
        } catch (const mm::Error &error) {
            // The message quotes the number as it stood in the file, including the sign of -1.
            EXPECT_TRUE(error.description().contains(u"unknown character set \"%1\""_s.arg(charset)))
                << error.description().toStdString();
        }
    }
}

// Holds four loaded texts, 0 to 3, for the tests of LangText: one with three places, one with runs
// of hashes, one with the same place twice.
class LangTextTest : public LanguageFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it creates the Languages folder that writeLanguage writes
        // into and sets the program folder that the load searches.
        LanguageFixture::SetUp();
        writeLanguage(u"T.lng"_s,
                      "0=T/0\r\n"
                      "1=a{0}b{1}c{2}\r\n"
                      "2=x##y###z\r\n"
                      "3={0}{0}\r\n");
        LoadLanguageFile(u"T"_s);
    }
};

struct ParamCase {
    const char *name;
    qint16 number;
    QString params;
    QString expected;
    friend void PrintTo(const ParamCase &c, std::ostream *os) { *os << c.name; }
};

class FillParameters : public LangTextTest, public testing::WithParamInterface<ParamCase>
{};

// The parameter string is split at commas and the values go into {0}, {1} and so on, one after the
// other. With "{1},Y" the first value turns "a{0}b{1}c{2}" into "a{1}b{1}c{2}", and the second
// then fills both places: "aYbYc{2}". Double hashes are replaced after that, so one inside a value
// breaks the line too. Of three hashes the first two become the line break and the third stays.
TEST_P(FillParameters, FillsPlacesInOrderAndTurnsDoubleHashIntoCrLf)
{
    EXPECT_EQ(LangText(Text(GetParam().number), GetParam().params), GetParam().expected);
}

// A string of spaces counts as no parameters, but a tab is a value, and a space beside other
// characters is kept.
INSTANTIATE_TEST_SUITE_P(Table, FillParameters,
                         testing::Values(ParamCase{"no_parameters", 1, QString(), u"a{0}b{1}c{2}"_s},
                                         ParamCase{"spaces_only_count_as_none", 1, u"   "_s, u"a{0}b{1}c{2}"_s},
                                         ParamCase{"one_comma_fills_0_and_1", 1, u"X,Y"_s, u"aXbYc{2}"_s},
                                         ParamCase{"leading_space_kept", 1, u" X"_s, u"a Xb{1}c{2}"_s},
                                         ParamCase{"two_commas_give_empty_value", 1, u"X,,Z"_s, u"aXbcZ"_s},
                                         ParamCase{"value_with_later_place_filled_next", 1, u"{1},Y"_s, u"aYbYc{2}"_s},
                                         ParamCase{"value_with_double_hash_breaks_line", 1, u"p##q"_s,
                                                   u"ap\r\nqb{1}c{2}"_s},
                                         ParamCase{"every_occurrence", 3, u"7"_s, u"77"_s},
                                         ParamCase{"three_hashes_break_then_hash", 2, QString(), u"x\r\ny\r\n#z"_s},
                                         ParamCase{"tab_is_a_value", 3, u"\t"_s, u"\t\t"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LangTextTest, MissingNumbersRaiseSubscriptOutOfRangeAndChangeNothing)
{
    // -1 and 4 lie just outside the held numbers 0 to 3, and 32767 is the largest qint16.
    for (const qint16 number : {qint16(-1), qint16(4), qint16(32767)})
        EXPECT_EQ(errorKindOf([number] { LangText(Text(number)); }), mm::ErrorKind::SubscriptOutOfRange) << number;
    EXPECT_EQ(LangTexts().size(), 4);
    EXPECT_EQ(LangText(Text(1), u"X"_s), u"aXb{1}c{2}"_s);
    // The places are filled in a copy; the held text keeps them for the next call.
    EXPECT_EQ(LangTexts().at(1), u"a{0}b{1}c{2}"_s);
}

// Unlike the comma-separated form, a list is neither split nor scanned again after filling, so
// "{0}##" arrives unchanged here, while "p##q" in the table above breaks the line.
TEST_F(LangTextTest, ValuesGivenAsAListAreTakenWhole)
{
    // A path with a comma, a reply with braces and "##": each stays one value, as written.
    EXPECT_EQ(LangText(Text(1), QStringList{u"C:\\a,b"_s, u"{0}##"_s, u"z"_s}), u"aC:\\a,bb{0}##cz"_s);
    // Places beyond the values stay; "##" of the text itself still breaks the line.
    EXPECT_EQ(LangText(Text(1), QStringList{u"v"_s}), u"avb{1}c{2}"_s);
    EXPECT_EQ(LangText(Text(2), QStringList{}), u"x\r\ny\r\n#z"_s);
}

TEST_F(LoadLanguage, AFileMadeBeforeTheLaterTextsShowsThemInEnglish)
{
    // numberedLines ends at firstLaterText - 1, so the line appended next takes exactly the number
    // firstLaterText.
    QByteArray english = numberedLines(firstLaterText);
    english += QByteArray::number(firstLaterText) + "=Later {0}\r\n";
    writeLanguage(u"ENGLISH.lng"_s, english);
    writeLanguage(u"OLD.lng"_s, numberedLines(firstLaterText, "Old/0"));
    LoadLanguageFile(u"OLD"_s);

    // OLD is loaded and lacks this text, so it is taken from ENGLISH.lng in the same folder, and
    // its places are filled as usual.
    EXPECT_EQ(LangText(Text(firstLaterText), QStringList{u"x"_s}), u"Later x"_s);
    // A missing text the first files already had, or one English lacks too, is still an error.
    writeLanguage(u"SHORT.lng"_s, numberedLines(5, "Short/0"));
    LoadLanguageFile(u"SHORT"_s);
    // ENGLISH.lng does have a text 5, but numbers below firstLaterText get no fallback.
    EXPECT_EQ(errorKindOf([] { LangText(Text(5)); }), mm::ErrorKind::SubscriptOutOfRange);
    EXPECT_EQ(errorKindOf([] { LangText(Text(firstLaterText + 1)); }), mm::ErrorKind::SubscriptOutOfRange);
}

TEST_F(LoadLanguage, AFileLackingTextsTheDialogNeedsIsRefusedForUseAndNamesTheFirstOne)
{
    QByteArray english = numberedLines(firstLaterText);
    // The lines must run on without a gap because position decides the number; a skipped one would
    // put the message about incomplete files under the wrong text.
    for (int k = firstLaterText; k <= int(Text::LanguageFileIncomplete); ++k)
        english += QByteArray::number(k)
            + (k == int(Text::LanguageFileIncomplete) ? "=The language file {0} lacks text {1}.\r\n" : "=later\r\n");
    writeLanguage(u"ENGLISH.lng"_s, english);
    writeLanguage(u"HALF.lng"_s, numberedLines(4, "Half/0"));
    writeLanguage(u"EMPTY.lng"_s, QByteArray());
    // Loaded first so that complete texts are held when the two refusals below happen.
    LoadCompleteLanguageFile(u"ENGLISH"_s);

    for (const QString &name : {u"HALF"_s, u"EMPTY"_s}) {
        try {
            LoadCompleteLanguageFile(name);
            ADD_FAILURE() << "no error for " << name.toStdString();
        } catch (const mm::Error &error) {
            const QString file = QDir::toNativeSeparators(
                QDir(m_root.path()).filePath(u"Languages/"_s + name + u".lng"_s));
            // HALF has texts 0 to 3, so 4 is the first it lacks; EMPTY lacks 0 already. An empty
            // file is thus refused here, although LoadLanguageFile passes over it without an
            // error.
            const QString number = name == u"HALF"_s ? u"4"_s : u"0"_s;
            // Passing both values to one arg call fills them together, so a percent sign in the
            // path is not taken for a place.
            EXPECT_EQ(error.description(), u"The language file %1 lacks text %2."_s.arg(file, number));
        }
        EXPECT_EQ(loadedLanguage(), u"ENGLISH"_s);   // the held texts stay
        EXPECT_EQ(LangText(Text(3)), u"text 3"_s);
    }
    LoadLanguageFile(u"HALF"_s);   // loading as such still takes any file
    EXPECT_EQ(LangTexts().size(), 4);
}

/*
 * Checks the text helpers in host against literal tables: where lines end, what bytes mean under a
 * given code page, and which blanks get trimmed. The line cases run as one parameterised test fed
 * by a table; the others are plain tests that call the helper and compare whole strings. No state
 * is shared, so order does not matter.
 */
#include "QtPrinters.h"
#include "host/TextUtil.h"

#include <gtest/gtest.h>

using host::decodeCodePage;
using host::splitLines;

struct LinesCase {
    const char *name;
    const char *text;
    QStringList lines;
    friend void PrintTo(const LinesCase &c, std::ostream *os) { *os << c.name; }
};

class SplitLines : public testing::TestWithParam<LinesCase>
{};

TEST_P(SplitLines, EndsLinesAtCrLfCrOrLf)
{
    EXPECT_EQ(splitLines(QString::fromUtf8(GetParam().text)), GetParam().lines);
}

// CR LF counts as one end, so "a\r\nb\rc\nd" gives four lines, while the LF CR in "a\n\rb" gives
// two ends and an empty line between them.
INSTANTIATE_TEST_SUITE_P(Table, SplitLines,
                         testing::Values(LinesCase{"empty", "", {}}, LinesCase{"no_line_end", "a", {u"a"_s}},
                                         LinesCase{"final_line_end_adds_no_line", "a\r\n", {u"a"_s}},
                                         LinesCase{"crlf_cr_and_lf", "a\r\nb\rc\nd", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
                                         LinesCase{"empty_lines_kept", "\r\n\r\nx\n\n", {u""_s, u""_s, u"x"_s, u""_s}},
                                         LinesCase{"lf_then_cr_is_two_ends", "a\n\rb", {u"a"_s, u""_s, u"b"_s}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeCodePage, GivesTheCharactersOfTheCodePage)
{
    // The same bytes mean different letters in Western and Turkish Windows code pages.
    const QByteArray bytes("\xDD\xFD\xDE\xFE\xD0\xF0 \x80", 8);
    // 0xDD is İ in 1254 but Ý in 1252; 0x80 is the euro sign in both.
    EXPECT_EQ(decodeCodePage(bytes, 1254).value(), QString::fromUtf8("İıŞşĞğ €"));
    EXPECT_EQ(decodeCodePage(bytes, 1252).value(), QString::fromUtf8("ÝýÞþÐð €"));
    EXPECT_EQ(decodeCodePage(QByteArray("\xC0\xC1", 2), 1251).value(), QString::fromUtf8("АБ"));
}

TEST(DecodeCodePage, ReplacesUndefinedBytesAndRefusesUnknownCodePages)
{
    // 0x81 has no character in 1252, so it becomes U+FFFD, and the z after it survives.
    EXPECT_EQ(decodeCodePage(QByteArray("a\x81z", 3), 1252).value(), QString::fromUtf8("a\xEF\xBF\xBDz"));
    EXPECT_EQ(decodeCodePage(QByteArray("x\x82", 2), 932).value(),
              QString::fromUtf8("x\xEF\xBF\xBD"));   // cut lead byte
    const auto unknown = decodeCodePage("abc", 99999);
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().contains(u"99999"_s));
}

TEST(TrimSpaces, RemovesOnlyU0020)
{
    EXPECT_EQ(host::trimSpaces(u"  a b  "_s), u"a b"_s);
    EXPECT_EQ(host::trimSpaces(u"\ta \t"_s), u"\ta \t"_s);
    EXPECT_EQ(host::trimSpaces(u"   "_s), QString());
}

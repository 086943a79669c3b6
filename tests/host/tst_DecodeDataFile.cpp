/*
 * Checks how raw file bytes become text: as UTF-8 when they are valid or start with a byte order
 * mark, else as Windows-1252. One parameterized test decodes the bytes of each table row and
 * compares the result with the row's text.
 */
#include "QtPrinters.h"
#include "host/TextUtil.h"

#include <gtest/gtest.h>

struct DataFileCase {
    const char *name;
    // Built from a string literal, which QByteArray reads up to the first NUL, so a row with zero
    // bytes inside needs an explicit length.
    QByteArray bytes;
    QString text;
    friend void PrintTo(const DataFileCase &c, std::ostream *os) { *os << c.name; }
};

class DecodeDataFile : public testing::TestWithParam<DataFileCase>
{};

TEST_P(DecodeDataFile, ReadsUtf8ElseWindows1252)
{
    // The value is compared only after ok() holds; on failure the ASSERT ends the test and prints
    // the decoder's error.
    const mm::Result<QString> decoded = host::decodeDataFile(GetParam().bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
    EXPECT_EQ(decoded.value(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeDataFile,
    testing::Values(DataFileCase{"empty", {}, QString()},
                    DataFileCase{"ascii", "a@example.org\r\n", u"a@example.org\r\n"_s},
                    DataFileCase{"valid_utf8", "J\xC3\xBCrgen \xE2\x82\xAC", u"J\u00fcrgen \u20ac"_s},
                    DataFileCase{"byte_order_mark_dropped", "\xEF\xBB\xBFx", u"x"_s},
                    DataFileCase{"byte_order_mark_alone", "\xEF\xBB\xBF", QString()},
                    // One byte that cannot be UTF-8 makes the whole file Windows-1252, also its valid UTF-8 part.
                    DataFileCase{"windows_1252", "J\xFCrgen \x80", u"J\u00fcrgen \u20ac"_s},
                    DataFileCase{"mixed_is_windows_1252", "\xC3\xBC \xFC", u"\u00c3\u00bc \u00fc"_s},
                    DataFileCase{"cut_off_utf8_sequence_at_the_end", "ab\xE2\x82", u"ab\u00e2\u201a"_s},
                    // With the mark the file says it is UTF-8: a stray byte becomes a replacement character.
                    DataFileCase{"byte_order_mark_with_a_stray_byte",
                                 "\xEF\xBB\xBF"
                                 "a\xFC",
                                 u"a\ufffd"_s}),
    [](const auto &info) { return std::string(info.param.name); });

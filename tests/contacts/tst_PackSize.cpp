/*
 * Checks three functions that work on a pack size typed as text. leadingNumber reads the number at
 * the start, packSizeOf gives it as a 32-bit whole number and raises an overflow error when it
 * does not fit, and messageCount returns, as text, how many messages the ticked recipients need.
 * Each function has its own fixture and table, and the rows do not depend on one another.
 */
#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "contacts/CheckedCount.h"
#include "contacts/PackSize.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <cmath>

using contacts::leadingNumber;
using contacts::messageCount;
using contacts::packSizeOf;

struct NumberCase {
    const char *name;
    QString text;
    double value;
    friend void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.name; }
};

class LeadingNumber : public testing::TestWithParam<NumberCase>
{};

TEST_P(LeadingNumber, ReadsTheNumberAtTheStart)
{
    // The doubles are compared exactly, so the 1.2 read from "1.2.3" must be the same double as
    // the literal 1.2.
    EXPECT_EQ(leadingNumber(GetParam().text), GetParam().value);
}

// Reading stops at the first character that cannot continue the number, and what came before it
// counts. "4e" gives 4 because no digits follow the e, while "25E-1x" takes the exponent and gives
// 25 / 10 = 2.5. Text without a number at its start gives 0, so the result does not tell an empty
// field from a typed zero.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadingNumber,
    testing::Values(
        NumberCase{"plain", u"50"_s, 50}, NumberCase{"empty", QString(), 0}, NumberCase{"letters_only", u"abc"_s, 0},
        NumberCase{"leading_blanks_and_tab", u"  \t25"_s, 25}, NumberCase{"trailing_text", u"12 per mail"_s, 12},
        NumberCase{"decimal_point", u"2.5"_s, 2.5}, NumberCase{"comma_ends_the_number", u"2,5"_s, 2},
        NumberCase{"point_without_integer_part", u".75"_s, 0.75}, NumberCase{"sign", u"-3"_s, -3},
        NumberCase{"plus_sign", u"+7"_s, 7}, NumberCase{"sign_alone", u"-"_s, 0}, NumberCase{"point_alone", u"."_s, 0},
        NumberCase{"exponent", u"1e3"_s, 1000}, NumberCase{"exponent_without_digits", u"4e"_s, 4},
        NumberCase{"negative_exponent", u"25E-1x"_s, 2.5}, NumberCase{"second_point_ends_it", u"1.2.3"_s, 1.2},
        NumberCase{"letter_before_digits", u"x50"_s, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LeadingNumber, TooLargeANumberIsAnInfinity)
{
    // 1e999 is beyond the range of a double. leadingNumber passes it on as an infinity and raises
    // nothing; the error comes only in packSizeOf, which gets the same text further down.
    EXPECT_TRUE(std::isinf(leadingNumber(u"1e999"_s)));
}

struct PackCase {
    const char *name;
    QString text;
    qint32 packSize;
    friend void PrintTo(const PackCase &c, std::ostream *os) { *os << c.name; }
};

class PackSize : public testing::TestWithParam<PackCase>
{};

TEST_P(PackSize, RoundsHalvesToTheEvenNeighbour)
{
    // A tie goes to the even neighbour on both sides of zero: 2.5 and -2.5 become 2 and -2, 3.5
    // becomes 4 and -1.5 becomes -2. Rounding halves away from zero would give 3 and -3 and break
    // two rows.
    EXPECT_EQ(packSizeOf(GetParam().text), GetParam().packSize);
}

// The smallest value is written as -2147483647 - 1 because the minus sign is not part of a C++
// literal, and 2147483648 alone does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Table, PackSize,
                         testing::Values(PackCase{"two_and_a_half", u"2.5"_s, 2},
                                         PackCase{"three_and_a_half", u"3.5"_s, 4}, PackCase{"below_half", u"0.4"_s, 0},
                                         PackCase{"above_half", u"7.51"_s, 8}, PackCase{"negative_half", u"-2.5"_s, -2},
                                         PackCase{"negative_odd_half", u"-1.5"_s, -2},
                                         PackCase{"largest", u"2147483647"_s, 2147483647},
                                         PackCase{"smallest", u"-2147483648"_s, -2147483647 - 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PackSize, ASizeBeyond32BitsIsAnOverflow)
{
    // The first two texts lie one step outside the 32-bit range, one on either side; the third is
    // already an infinity before it is rounded.
    for (const QString &text : {u"2147483648"_s, u"-2147483649"_s, u"1e999"_s}) {
        try {
            (void)packSizeOf(text);
            // Reached only when packSizeOf returns normally. ADD_FAILURE records the failure and
            // lets the loop go on to the next text, where FAIL would leave the test.
            ADD_FAILURE() << text.toStdString() << " gave no error";
        } catch (const mm::Error &error) {
            EXPECT_EQ(error.kind(), mm::ErrorKind::Overflow) << text.toStdString();
        }
    }
}

struct AnnouncementCase {
    const char *name;
    int checkCount;
    bool separately;
    QString packSizeText;
    QString announced;
    friend void PrintTo(const AnnouncementCase &c, std::ostream *os) { *os << c.name; }
};

class Announcement : public testing::TestWithParam<AnnouncementCase>
{};

TEST_P(Announcement, CountsMessages)
{
    const AnnouncementCase &c = GetParam();
    // A rest needs a message of its own: with size 50, 50 recipients give 1 and 51 give 2. The
    // size is rounded before the division, so 5 recipients with "2.5" are split into packs of 2
    // and give 3, where 5 / 2.5 would give 2.
    EXPECT_EQ(messageCount(c.checkCount, c.separately, c.packSizeText), c.announced);
}

// "XX" stands for a size that is zero or negative once rounded, which leaves nothing to divide by.
// A size beyond 32 bits is no error here, unlike in packSizeOf: 7 recipients with "1e12" give 1.
// When messages go out separately the size text has no influence, so even "abc" gives 7.
INSTANTIATE_TEST_SUITE_P(Table, Announcement,
                         testing::Values(AnnouncementCase{"none_ticked", 0, false, u"50"_s, u"0"_s},
                                         AnnouncementCase{"one_full_pack", 50, false, u"50"_s, u"1"_s},
                                         AnnouncementCase{"one_more_than_a_pack", 51, false, u"50"_s, u"2"_s},
                                         AnnouncementCase{"two_full_packs", 100, false, u"50"_s, u"2"_s},
                                         AnnouncementCase{"empty_size", 10, false, QString(), u"XX"_s},
                                         AnnouncementCase{"zero_size", 10, false, u"0"_s, u"XX"_s},
                                         AnnouncementCase{"letters_only", 10, false, u"abc"_s, u"XX"_s},
                                         AnnouncementCase{"rounds_to_zero", 10, false, u"0.4"_s, u"XX"_s},
                                         AnnouncementCase{"negative_size", 10, false, u"-5"_s, u"XX"_s},
                                         AnnouncementCase{"two_and_a_half_is_two", 5, false, u"2.5"_s, u"3"_s},
                                         AnnouncementCase{"three_and_a_half_is_four", 8, false, u"3.5"_s, u"2"_s},
                                         AnnouncementCase{"size_beyond_32_bits", 7, false, u"1e12"_s, u"1"_s},
                                         AnnouncementCase{"separately_ignores_the_size", 7, true, u"abc"_s, u"7"_s},
                                         AnnouncementCase{"separately_none", 0, true, u"50"_s, u"0"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

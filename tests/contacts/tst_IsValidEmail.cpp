/*
 * Puts tables of addresses through IsValidEmail and checks two results per row: the verdict and
 * the text left in the caller's variable, because the function trims its argument in place. The
 * first table takes the normal path. The second passes a callable that throws in place of the
 * regular-expression step, so the coarser character test has to decide. Both tables share
 * AddressCase, and a row's name becomes part of the test name, so a failure points to its row.
 */
#include "QtPrinters.h"
#include "contacts/IsValidEmail.h"

#include <gtest/gtest.h>
#include <stdexcept>

using contacts::IsValidEmail;

// One row of either table. The name has to be unique within its table and made of letters, digits
// and underscores, since gtest accepts nothing else in a test name.
struct AddressCase {
    const char *name;
    QString address;
    bool valid;
    QString trimmed;   // what the caller's variable holds afterwards
    // gtest finds this by argument-dependent lookup and prints the row's name instead of the bytes
    // of the struct.
    friend void PrintTo(const AddressCase &c, std::ostream *os) { *os << c.name; }
};

class AddressPattern : public testing::TestWithParam<AddressCase>
{};

TEST_P(AddressPattern, DecidesAndTrimsInPlace)
{
    // A copy is needed: GetParam() returns a const reference, and IsValidEmail changes its
    // argument.
    QString address = GetParam().address;
    EXPECT_EQ(IsValidEmail(address), GetParam().valid);
    // Also holds for refused addresses, so trimming must not depend on the verdict: three spaces
    // come back as an empty string together with false.
    EXPECT_EQ(address, GetParam().trimmed);
}

// Builds a row whose address must come back unchanged, so the text is written once. Adjacent
// literals join into one, and the outer pieces lend it the u prefix and the _s suffix; text must
// therefore be a string literal and not an expression.
#define SAME(name, text, valid)                                                                                        \
    AddressCase                                                                                                        \
    {                                                                                                                  \
        name, u"" text ""_s, valid, u"" text ""_s                                                                      \
    }

// Limits stand next to their neighbours: a final label passes with 63 letters and fails with 64,
// passes with two and fails with one. Only spaces are trimmed; a tab or line feed at the end stays
// in the variable and makes the address invalid. Digits in the final label are refused, yet
// xn--p1ai passes, so punycode needs its own way past the letters rule. An IP address passes only
// inside a closed pair of brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressPattern,
    testing::Values(
        SAME("plain", "ann.lee@example.com", true), SAME("upper_case_everywhere", "ANN_LEE-1@MAIL.EXAMPLE.COM", true),
        AddressCase{"spaces_trimmed_in_place", u"  ann@example.org  "_s, true, u"ann@example.org"_s},
        AddressCase{"empty", QString(), false, QString()},
        AddressCase{"spaces_only_become_empty", u"   "_s, false, QString()},
        SAME("leading_tab_kept_and_invalid", "\tann@example.org", false),
        SAME("trailing_tab_kept_and_invalid", "ann@example.org\t", false),
        SAME("space_inside", "ann lee@example.org", false), SAME("plus_tag", "first.last+tag@example.com", true),
        SAME("apostrophe", "o'brien@example.ie", true),
        SAME("every_atom_character", "!#$%&'*+/=?^_`{|}~-@example.com", true),
        SAME("museum", "ada@example.museum", true), SAME("photography", "ada@example.photography", true),
        SAME("new_top_level_domain", "newsletter@corvane.example", true),
        SAME("final_label_63_letters", "a@example.abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk",
             true),
        SAME("final_label_64_letters", "a@example.abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl",
             false),
        SAME("final_label_two_letters", "a@example.de", true), SAME("final_label_one_letter", "a@example.c", false),
        SAME("punycode_final_label", "a@example.xn--p1ai", true),
        SAME("unicode_local_part", "\u00fcser@example.org", true), SAME("unicode_domain", "user@b\u00fccher.de", true),
        SAME("unicode_final_label", "info@\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444", true),
        SAME("ip_literal", "a@[10.0.0.1]", true), SAME("ip_literal_not_closed", "a@[10.0.0.1", false),
        SAME("closing_bracket_without_opening", "a@example.com]", false),
        SAME("numeric_final_label", "a@10.0.0.123", false), SAME("digits_in_final_label", "a@example.c0m", false),
        SAME("no_full_stop_after_at", "a@localhost", false), SAME("missing_domain", "ann@", false),
        SAME("nothing_before_at", "@example.com", false), SAME("no_at", "ann.example.com", false),
        SAME("two_at_signs", "a@b@example.com", false), SAME("empty_label", "a@example..com", false),
        SAME("leading_dot_in_domain", "a@.example.com", false), SAME("trailing_dot", "a@example.com.", false),
        SAME("leading_dot_in_local_part", ".ann@example.com", false),
        SAME("trailing_dot_in_local_part", "ann.@example.com", false),
        SAME("double_dot_in_local_part", "ann..lee@example.com", false),
        SAME("label_starts_with_hyphen", "a@-mail.example.com", false),
        SAME("hyphen_label", "a@mail-1.example.com", true), SAME("quoted_address", "\"ann@example.com\"", false),
        SAME("angle_brackets", "<ann@example.com>", false), SAME("comma_in_local_part", "ann,lee@example.com", false),
        SAME("final_line_feed", "a@example.com\n", false),
        SAME("local_part_65_characters",
             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.com", false),
        SAME("local_part_64_characters", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.com",
             true)),
    [](const auto &info) { return std::string(info.param.name); });

// The character test, used only when the regular-expression step fails.
class FallbackTest : public testing::TestWithParam<AddressCase>
{};

TEST_P(FallbackTest, IsUsedWhenTheRegularExpressionStepRaises)
{
    QString address = GetParam().address;
    // Takes the place of the regular-expression step. As it throws, the verdict can only come from
    // the character test, and the exception must not leave IsValidEmail. The return type is
    // spelled out because a body that only throws would be deduced as void.
    const auto failing = [](const QString &) -> bool { throw std::runtime_error("no regular expressions"); };
    EXPECT_EQ(IsValidEmail(address, failing), GetParam().valid);
    EXPECT_EQ(address, GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Table, FallbackTest,
                         testing::Values(SAME("five_characters", "a@b.c", false),
                                         SAME("six_characters", "a@b.cd", true),
                                         AddressCase{"trimmed_first", u"  a@b.cd "_s, true, u"a@b.cd"_s},
                                         SAME("space_inside", "a b@c.de", false), SAME("no_at", "abc.def", false),
                                         SAME("at_first", "@abc.de", false), SAME("at_last", "abc.de@", false),
                                         SAME("no_full_stop_after_at", "ab.c@def", false),
                                         SAME("only_full_stop_after_at_is_last", "abcd@ef.", false),
                                         SAME("accepts_what_the_pattern_refuses", "a+b@c@d.e!", true)),
                         [](const auto &info) { return std::string(info.param.name); });

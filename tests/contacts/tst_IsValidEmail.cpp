#include "QtPrinters.h"
#include "contacts/IsValidEmail.h"

#include <gtest/gtest.h>
#include <stdexcept>

using contacts::IsValidEmail;

struct AddressCase {
    const char *name;
    QString address;
    bool valid;
    QString trimmed;   // what the caller's variable holds afterwards
};

class AddressPattern : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressPattern, DecidesAndTrimsInPlace)
{
    QString address = GetParam().address;
    EXPECT_EQ(IsValidEmail(address), GetParam().valid);
    EXPECT_EQ(address, GetParam().trimmed);
}

#define SAME(name, text, valid) AddressCase{name, u"" text ""_s, valid, u"" text ""_s}

INSTANTIATE_TEST_SUITE_P(Table, AddressPattern, testing::Values(
    SAME("plain", "ann.lee@example.com", true),
    SAME("upper_case_everywhere", "ANN_LEE-1@MAIL.EXAMPLE.COM", true),
    AddressCase{"spaces_trimmed_in_place", u"  ann@example.org  "_s, true, u"ann@example.org"_s},
    AddressCase{"empty", QString(), false, QString()},
    AddressCase{"spaces_only_become_empty", u"   "_s, false, QString()},
    SAME("leading_tab_kept_and_invalid", "\tann@example.org", false),
    SAME("trailing_tab_kept_and_invalid", "ann@example.org\t", false),
    SAME("space_inside", "ann lee@example.org", false),
    SAME("final_label_one_letter", "a@example.c", false),
    SAME("final_label_two_letters", "a@example.de", true),
    SAME("final_label_four_letters", "a@example.info", true),
    SAME("final_label_five_letters", "a@example.local", false),
    SAME("final_label_one_digit", "a@example.1", true),
    SAME("final_label_three_digits", "a@10.0.0.123", true),
    SAME("final_label_four_digits", "a@example.1234", false),
    SAME("no_full_stop_after_at", "a@localhost", false),
    SAME("bracket_form_closed", "a@[10.0.0.1]", true),
    SAME("bracket_form_open", "a@[10.0.0.1", true),
    SAME("closing_bracket_without_opening", "a@example.com]", true),
    SAME("bracket_form_four_digit_group", "a@[1000.0.0.1]", false),
    SAME("two_at_signs", "a@b@example.com", false),
    SAME("plus_sign", "a+tag@example.com", false),
    SAME("apostrophe", "o'neil@example.com", false),
    SAME("accented_letter", "jos\u00e9@example.com", false),
    SAME("nothing_before_at", "@example.com", false),
    SAME("final_line_feed", "a@example.com\n", false),
    SAME("hyphen_label", "a@mail-1.example.com", true)),
    [](const auto &info) { return std::string(info.param.name); });

// The character test, used only when the regular-expression step fails.
class FallbackTest : public testing::TestWithParam<AddressCase> {};

TEST_P(FallbackTest, IsUsedWhenTheRegularExpressionStepRaises)
{
    QString address = GetParam().address;
    const auto failing = [](const QString &) -> bool { throw std::runtime_error("no regular expressions"); };
    EXPECT_EQ(IsValidEmail(address, failing), GetParam().valid);
    EXPECT_EQ(address, GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Table, FallbackTest, testing::Values(
    SAME("five_characters", "a@b.c", false),
    SAME("six_characters", "a@b.cd", true),
    AddressCase{"trimmed_first", u"  a@b.cd "_s, true, u"a@b.cd"_s},
    SAME("space_inside", "a b@c.de", false),
    SAME("no_at", "abc.def", false),
    SAME("at_first", "@abc.de", false),
    SAME("at_last", "abc.de@", false),
    SAME("no_full_stop_after_at", "ab.c@def", false),
    SAME("only_full_stop_after_at_is_last", "abcd@ef.", false),
    SAME("accepts_what_the_pattern_refuses", "a+b@c@d.e!", true)),
    [](const auto &info) { return std::string(info.param.name); });

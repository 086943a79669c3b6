/*
 * Checks how a text with #field# placeholders and #if# blocks is parsed against a list's headers
 * and then merged with a row. The merge tables pair a text, its headers and a row with the
 * expected result. A text with a mistake is not ok(), reports the place, and comes back from merge
 * unchanged, so the error table checks both the report and the merge. The last two tests cover the
 * wording of an error and the lists of unmatched and used fields.
 */
#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "sending/Template.h"

#include <gtest/gtest.h>

using sending::Template;
using sending::TemplateError;
using Kind = Template::Kind;

namespace {

// Headers and rows match by position: ann[1] is the value for h[1], so #Name# gives Ann.
const QStringList h{u"EMail"_s, u"Name"_s};
const QStringList ann{u"a@b.cd"_s, u"Ann"_s};
// row() below fills these five in this order, so a change here needs the same change there.
const QStringList fields{u"EMail"_s, u"Name"_s, u"Country"_s, u"Company"_s, u"Postal Code"_s};

// Company and postal code are empty unless given, which is how the cases below get a field without
// a value.
QStringList row(const char *name, const char *country, const char *company = "", const char *postal = "")
{
    return {u"x@y.zz"_s, QString::fromUtf8(name), QString::fromUtf8(country), QString::fromUtf8(company),
            QString::fromUtf8(postal)};
}

}   // namespace

struct MergeCase {
    const char *name;
    QStringList headers;
    QStringList row;   // row[0] is the address
    QString text;
    QString expected;
    // Cases that leave this out are plain text; Html escapes values and allows markup inside a
    // tag.
    Kind kind = Kind::Text;
    friend void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }
};

class Merge : public testing::TestWithParam<MergeCase>
{};

TEST_P(Merge, GivesEachRowItsText)
{
    const MergeCase &c = GetParam();
    const Template parsed(c.text, c.headers, c.kind);
    // Stops on a parse error, because merge would then return the raw text and hide the cause.
    // value(0) gives a default entry when there are no errors, so the message can be built either
    // way.
    ASSERT_TRUE(parsed.ok()) << parsed.errors().value(0).tag.toStdString();
    EXPECT_EQ(parsed.merge(c.row), c.expected);
}

// Scanning goes left to right and a matched placeholder uses up both its hashes: in #A#A# the
// first three characters become v and A# is left over. An unknown name gives its closing hash
// back: in #Nope#Name# the text #Nope stays and the same hash opens #Name#, which gives #NopeAnn.
// Where two headers share a name, the first column supplies the value.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, Merge,
    testing::Values(MergeCase{"every_occurrence", h, ann, u"#Name#, #Name#"_s, u"Ann, Ann"_s},
                    MergeCase{"case_differs", h, ann, u"#name# #NAME#"_s, u"#name# #NAME#"_s},
                    MergeCase{"address_column", h, ann, u"to #EMail#"_s, u"to a@b.cd"_s},
                    MergeCase{"unknown_name_and_lone_hash", h, ann, u"#Nope# # ##"_s, u"#Nope# # ##"_s},
                    // A value is data: a placeholder inside it is never merged.
                    MergeCase{"value_is_not_a_template", {u"A"_s, u"B"_s}, {u"#B#"_s, u"x"_s}, u"#A#"_s, u"#B#"_s},
                    MergeCase{"earlier_value_not_rescanned", {u"A"_s, u"B"_s}, {u"x"_s, u"#A#"_s}, u"#B#"_s, u"#A#"_s},
                    MergeCase{
                        "first_header_wins", {u"E"_s, u"N"_s, u"N"_s}, {u"e"_s, u"1"_s, u"2"_s}, u"#N#"_s, u"1"_s},
                    MergeCase{"non_overlapping", {u"E"_s, u"A"_s}, {u"e"_s, u"v"_s}, u"#A#A#"_s, u"vA#"_s},
                    MergeCase{"empty_value", h, {u"a@b.cd"_s, QString()}, u"[#Name#]"_s, u"[]"_s},
                    MergeCase{"missing_value_is_empty", h, {u"a@b.cd"_s}, u"[#Name#]"_s, u"[]"_s},
                    MergeCase{"colours_and_numbers_stay", h, ann, u"<p style=\"color:#fff;\">#1 or #2 for #Name#</p>"_s,
                              u"<p style=\"color:#fff;\">#1 or #2 for Ann</p>"_s, Kind::Html},
                    MergeCase{"unknown_before_known", h, ann, u"#Nope#Name#"_s, u"#NopeAnn"_s}));

// A value of nothing but spaces counts as empty and takes the default, and an empty default is
// allowed. In HTML the default is part of the template and stays markup, while the value is
// escaped and its line breaks become <br>: LF, CR LF and a lone CR give one each, so the four-line
// value gets three. An unknown field keeps its whole tag, default included.
INSTANTIATE_TEST_SUITE_P(
    Defaults, Merge,
    testing::Values(
        MergeCase{"value_given", fields, row("Ann", "DE"), u"Dear #Name|friend#,"_s, u"Dear Ann,"_s},
        MergeCase{"value_empty", fields, row("", "DE"), u"Dear #Name|friend#,"_s, u"Dear friend,"_s},
        MergeCase{"value_only_spaces", fields, row("  ", "DE"), u"Dear #Name|friend#,"_s, u"Dear friend,"_s},
        MergeCase{"empty_default", fields, row("", "DE"), u"Dear #Name|#,"_s, u"Dear ,"_s},
        MergeCase{"field_with_a_space", fields, row("", "", "", "10115"), u"#Postal Code|?#"_s, u"10115"_s},
        MergeCase{"html_default_is_markup_the_value_text", fields, row("", "DE"), u"Dear #Name|<b>friend</b>#"_s,
                  u"Dear <b>friend</b>"_s, Kind::Html},
        MergeCase{"html_value_escaped", fields, row("<b>Ann</b>", "DE"), u"Dear #Name|friend#"_s,
                  u"Dear &lt;b&gt;Ann&lt;/b&gt;"_s, Kind::Html},
        MergeCase{"html_value_line_breaks", fields, row("two\nlines\r\nthree\rfour <b>", "DE"), u"#Name#"_s,
                  u"two<br>lines<br>three<br>four &lt;b&gt;"_s, Kind::Html},
        MergeCase{"unknown_field_with_default_stays", fields, row("Ann", "DE"), u"#Nme|friend#"_s, u"#Nme|friend#"_s}));

// Comparison ignores letter case and outer spaces but not inner ones: " DE " equals DE, "D E" does
// not. An #else# belongs to the innermost open #if#: with Country US the whole inner block is
// passed over, its #else# too, and the outer one gives Other. In HTML, tags and entities inside a
// condition are read as the text they show. A header named else wins over the keyword. Removing a
// tag leaves the line breaks around it, hence the blank lines in the last case.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Merge,
    testing::Values(
        MergeCase{"non_empty_true", fields, row("Ann", "DE", "Acme"), u"#if Company#at #Company##endif#."_s,
                  u"at Acme."_s},
        MergeCase{"non_empty_false", fields, row("Ann", "DE"), u"#if Company#at #Company##endif#."_s, u"."_s},
        MergeCase{"empty_with_else", fields, row("Ann", "DE"), u"#if not Company#private#else#business#endif#"_s,
                  u"private"_s},
        MergeCase{"equal", fields, row("Ann", "DE"), u"#if Country = \"DE\"#Hallo#else#Hello#endif#"_s, u"Hallo"_s},
        MergeCase{"equal_ignores_letter_case", fields, row("Ann", "de"), u"#if Country = \"DE\"#Hallo#endif#"_s,
                  u"Hallo"_s},
        MergeCase{"equal_ignores_outer_spaces", fields, row("Ann", " DE "), u"#if Country = \"DE\"#Hallo#endif#"_s,
                  u"Hallo"_s},
        MergeCase{"inner_spaces_count", fields, row("Ann", "D E"), u"#if Country = \"DE\"#Hallo#else#-#endif#"_s,
                  u"-"_s},
        MergeCase{"quoted_spaces_kept", fields, row("Ann", "New Zealand"),
                  u"#if Country = \"New Zealand\"#Kia ora#endif#"_s, u"Kia ora"_s},
        MergeCase{"unquoted_value", fields, row("Ann", "FR"), u"#if Country=FR#Bonjour#endif#"_s, u"Bonjour"_s},
        MergeCase{"not_equal", fields, row("Ann", "FR"), u"#if Country != \"DE\"#abroad#endif#"_s, u"abroad"_s},
        MergeCase{"keywords_any_letter_case", fields, row("Ann", "FR"), u"#IF Country = FR#a#Else#b#EndIf#"_s, u"a"_s},
        MergeCase{"nested_inner_true", fields, row("Ann", "DE", "Acme"),
                  u"#if Country = DE##if Company#Firma #Company##else#Privat#endif##else#Other#endif#"_s,
                  u"Firma Acme"_s},
        MergeCase{"nested_inner_else", fields, row("Ann", "DE"),
                  u"#if Country = DE##if Company#Firma #Company##else#Privat#endif##else#Other#endif#"_s, u"Privat"_s},
        MergeCase{"nested_outer_else", fields, row("Ann", "US", "Acme"),
                  u"#if Country = DE##if Company#Firma #Company##else#Privat#endif##else#Other#endif#"_s, u"Other"_s},
        MergeCase{
            "across_html_tags", fields, row("Ann", "DE"),
            u"<p>Hi</p>#if Country = &quot;DE&quot;#<p><b>Für Sie:</b></p>\n<ul><li>x</li></ul>#endif#<p>End</p>"_s,
            u"<p>Hi</p><p><b>Für Sie:</b></p>\n<ul><li>x</li></ul><p>End</p>"_s, Kind::Html},
        MergeCase{"html_markup_inside_a_tag", fields, row("Ann", "FR"),
                  u"#if <span>Country</span>&nbsp;!= &quot;DE&quot;#abroad#endif#"_s, u"abroad"_s, Kind::Html},
        MergeCase{"field_named_like_a_keyword_is_a_field",
                  {u"EMail"_s, u"else"_s},
                  {u"a@b.cd"_s, u"v"_s},
                  u"#else#"_s,
                  u"v"_s},
        MergeCase{"block_over_lines", fields, row("Ann", "DE"), u"A\n#if Country = DE#\nB\n#endif#\nC"_s,
                  u"A\n\nB\n\nC"_s}));

struct ErrorCase {
    const char *name;
    QString text;
    TemplateError::Kind kind;
    // Line and column count from 1 and point at the opening hash of the tag.
    int line;
    int column;
    QString tag;
    // The word at fault, such as the operator or field name; empty where the tag alone says
    // enough.
    QString detail;
    friend void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }
};

class Errors : public testing::TestWithParam<ErrorCase>
{};

// A template with a mistake says where it is, and merges nothing.
TEST_P(Errors, AreFoundWithTheirPlace)
{
    const ErrorCase &c = GetParam();
    const Template parsed(c.text, fields, Kind::Text);
    ASSERT_FALSE(parsed.ok());
    // The table compares the first error alone, so a case may hold more than one.
    const TemplateError &error = parsed.errors().first();
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.tag, c.tag);
    EXPECT_EQ(error.detail, c.detail);
    EXPECT_EQ(parsed.merge(row("Ann", "DE")), c.text);
}

// Columns can be counted in second_else: #if Name# takes 1 to 9, a is 10, the first #else# 11 to
// 16, b is 17, so the second #else# starts at 18. In inner_block_unclosed the one #endif# closes
// the inner block, so the outer #if Name# at column 1 is reported. The word after a known field is
// taken as the operator, whether it is a sign like ~ or a word like is.
INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    testing::Values(ErrorCase{"unclosed_block",
                              u"Hi\n  #if Country = DE#Hallo"_s,
                              TemplateError::Kind::NoEndif,
                              2,
                              3,
                              u"#if Country = DE#"_s,
                              {}},
                    ErrorCase{"inner_block_unclosed",
                              u"#if Name##if Company#x#endif#"_s,
                              TemplateError::Kind::NoEndif,
                              1,
                              1,
                              u"#if Name#"_s,
                              {}},
                    ErrorCase{"else_alone", u"a #else# b"_s, TemplateError::Kind::ElseWithoutIf, 1, 3, u"#else#"_s, {}},
                    ErrorCase{
                        "endif_alone", u"a\nb #endif#"_s, TemplateError::Kind::EndifWithoutIf, 2, 3, u"#endif#"_s, {}},
                    ErrorCase{"second_else",
                              u"#if Name#a#else#b#else#c#endif#"_s,
                              TemplateError::Kind::SecondElse,
                              1,
                              18,
                              u"#else#"_s,
                              {}},
                    ErrorCase{"unknown_operator", u"#if Country ~ \"DE\"#x#endif#"_s,
                              TemplateError::Kind::UnknownOperator, 1, 1, u"#if Country ~ \"DE\"#"_s, u"~"_s},
                    ErrorCase{"word_as_operator", u"#if Country is DE#x#endif#"_s, TemplateError::Kind::UnknownOperator,
                              1, 1, u"#if Country is DE#"_s, u"is"_s},
                    ErrorCase{"unknown_field", u"#if Contry = DE#x#endif#"_s, TemplateError::Kind::UnknownField, 1, 1,
                              u"#if Contry = DE#"_s, u"Contry"_s},
                    ErrorCase{"unknown_field_alone", u"#if Contry#x#endif#"_s, TemplateError::Kind::UnknownField, 1, 1,
                              u"#if Contry#"_s, u"Contry"_s},
                    ErrorCase{"nothing_to_compare",
                              u"#if Country =#x#endif#"_s,
                              TemplateError::Kind::NoValue,
                              1,
                              1,
                              u"#if Country =#"_s,
                              {}},
                    ErrorCase{"if_alone", u"#if#x#endif#"_s, TemplateError::Kind::NoField, 1, 1, u"#if#"_s, {}}));

TEST(TemplateErrorText, NamesLineColumnTagAndWhatToWrite)
{
    const Template parsed(u"x\n#if Country ~ DE#y#endif#"_s, fields, Kind::Text);
    // A faulty #if# still opens its block; otherwise its #endif# would be reported as a second
    // error.
    ASSERT_EQ(parsed.errors().size(), 1);
    EXPECT_EQ(sending::describe(parsed.errors().first()),
              u"line 2, column 1, #if Country ~ DE#: \"~\" is no comparison; write = or !=, e.g. #if Country = "
              "\"DE\"#."_s);
}

TEST(TemplateUses, NameUnmatchedPlaceholdersAndTheValuesThatLeaveGaps)
{
    // An unmatched name is listed with its default, as Nme|y, so that it can be found in the text
    // as typed. #fff; has no closing hash and is no placeholder, so colours are not reported.
    const Template parsed(u"#Name# #Company|-# #if Country#x#endif# #Nope# #Nme|y# #fff;"_s, fields, Kind::Text);
    EXPECT_EQ(parsed.unmatched(), (QStringList{u"Nope"_s, u"Nme|y"_s}));
    // Defaults and conditions are written for empty values: only #Name# leaves a gap.
    EXPECT_EQ(parsed.used(), QStringList{u"Name"_s});
}

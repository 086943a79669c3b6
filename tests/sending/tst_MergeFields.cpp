/*
 * Pins down how #Header# placeholders turn into the values of one list row, as plain text and
 * inside HTML. Columns are worked through from left to right, each over the whole text as the
 * columns before left it, which explains the results where values themselves contain placeholders.
 * MergeFields() inserts a value as it is, mergeFieldsHtml() escapes it first; both count rows from
 * 1. Two tables hold the cases, and a separate test covers rows and values that don't exist.
 */
#include "QtPrinters.h"
#include "host/Error.h"
#include "sending/MergeFields.h"

#include <gtest/gtest.h>

using sending::MergeFields;
using sending::SendList;

struct MergeCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    QStringList headers;
    QStringList row;   // row[0] is the address
    QString text;
    QString expected;
    friend void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }
};

class Merge : public testing::TestWithParam<MergeCase>
{};

TEST_P(Merge, ReplacesPlaceholdersColumnByColumn)
{
    const MergeCase &c = GetParam();
    EXPECT_EQ(MergeFields(c.text, SendList{c.headers, {c.row}}, 1), c.expected);
}

const QStringList h{u"EMail"_s, u"Name"_s};
const QStringList ann{u"a@b.cd"_s, u"Ann"_s};

// In value_chains_on, column A first turns the text into #B#, which column B then turns into x.
// The other way round, #A# arrives with column B, when A is already done, and stays. With two
// columns called N the first replaces each #N# and leaves nothing for the second. In #A#A# the
// first match uses up the middle sign, so only A# remains.
INSTANTIATE_TEST_SUITE_P(
    Table, Merge,
    testing::Values(MergeCase{"every_occurrence", h, ann, u"#Name#, #Name#"_s, u"Ann, Ann"_s},
                    MergeCase{"case_differs", h, ann, u"#name# #NAME#"_s, u"#name# #NAME#"_s},
                    MergeCase{"address_column", h, ann, u"to #EMail#"_s, u"to a@b.cd"_s},
                    MergeCase{"unknown_name_and_lone_hash", h, ann, u"#Nope# # ##"_s, u"#Nope# # ##"_s},
                    MergeCase{"value_chains_on", {u"A"_s, u"B"_s}, {u"#B#"_s, u"x"_s}, u"#A#"_s, u"x"_s},
                    MergeCase{"earlier_value_not_rescanned", {u"A"_s, u"B"_s}, {u"x"_s, u"#A#"_s}, u"#B#"_s, u"#A#"_s},
                    MergeCase{
                        "first_header_wins", {u"E"_s, u"N"_s, u"N"_s}, {u"e"_s, u"1"_s, u"2"_s}, u"#N#"_s, u"1"_s},
                    MergeCase{"non_overlapping", {u"E"_s, u"A"_s}, {u"e"_s, u"v"_s}, u"#A#A#"_s, u"vA#"_s},
                    MergeCase{"empty_value", h, {u"a@b.cd"_s, QString()}, u"[#Name#]"_s, u"[]"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MergeFieldsErrors, ARowWithoutAValueForAColumnRaises)
{
    // The row has two values for three headers, so City has none. Asking for row 2 of this one-row
    // list raises too, even though the text has no placeholder.
    const SendList list{{u"EMail"_s, u"Name"_s, u"City"_s}, {{u"a@b.cd"_s, u"Ann"_s}}};
    EXPECT_THROW(MergeFields(u"#City#"_s, list, 1), mm::Error);
    EXPECT_THROW(MergeFields(u"x"_s, list, 2), mm::Error);
}

// In an HTML body a value is text: & < > " ' become character references; the rest is kept.
struct HtmlCase {
    const char *name;
    QString value;
    QString expected;
    friend void PrintTo(const HtmlCase &c, std::ostream *os) { *os << c.name; }
};

class MergeHtml : public testing::TestWithParam<HtmlCase>
{};

TEST_P(MergeHtml, EscapesEachValueAsText)
{
    // The placeholder stands in an attribute as well as between the tags, because a plain double
    // quote in a value would end the attribute.
    const SendList list{h, {{u"a@b.cd"_s, GetParam().value}}};
    EXPECT_EQ(sending::mergeFieldsHtml(u"<p title=\"#Name#\">#Name#</p>"_s, list, 1),
              u"<p title=\""_s + GetParam().expected + u"\">"_s + GetParam().expected + u"</p>"_s);
    EXPECT_EQ(MergeFields(u"#Name#"_s, list, 1), GetParam().value);   // subjects and plain bodies: as it is
}

// An ampersand that comes from escaping is not escaped again. A carriage return followed by a line
// feed makes one break, not two, while either of them alone makes one as well. Letters outside
// ASCII and the # sign pass unchanged.
INSTANTIATE_TEST_SUITE_P(Table, MergeHtml,
                         testing::Values(HtmlCase{"script", u"<script>alert(1)</script>"_s,
                                                  u"&lt;script&gt;alert(1)&lt;/script&gt;"_s},
                                         HtmlCase{"ampersand", u"Smith & Jones"_s, u"Smith &amp; Jones"_s},
                                         HtmlCase{"quotes", u"\"Best\" O'Neil"_s, u"&quot;Best&quot; O&#39;Neil"_s},
                                         HtmlCase{"attribute_breaking", u"x\" onmouseover=\"alert(1)"_s,
                                                  u"x&quot; onmouseover=&quot;alert(1)"_s},
                                         HtmlCase{"closing_markup", u"</p><a href=javascript:alert(1)>"_s,
                                                  u"&lt;/p&gt;&lt;a href=javascript:alert(1)&gt;"_s},
                                         HtmlCase{"plain_letters_kept", u"Ayşe Çelik #1"_s, u"Ayşe Çelik #1"_s},
                                         HtmlCase{"line_breaks", u"two\nlines\r\nthree\rfour <b>"_s,
                                                  u"two<br>lines<br>three<br>four &lt;b&gt;"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

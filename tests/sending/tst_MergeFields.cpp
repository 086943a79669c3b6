#include "QtPrinters.h"
#include "host/Error.h"
#include "sending/MergeFields.h"

#include <gtest/gtest.h>

using sending::MergeFields;
using sending::SendList;

struct MergeCase {
    const char *name;
    QStringList headers;
    QStringList row;   // row[0] is the address
    QString text;
    QString expected;
    friend void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }
};

class Merge : public testing::TestWithParam<MergeCase> {};

TEST_P(Merge, ReplacesPlaceholdersColumnByColumn)
{
    const MergeCase &c = GetParam();
    EXPECT_EQ(MergeFields(c.text, SendList{c.headers, {c.row}}, 1), c.expected);
}

const QStringList h{u"EMail"_s, u"Name"_s};
const QStringList ann{u"a@b.cd"_s, u"Ann"_s};

INSTANTIATE_TEST_SUITE_P(Table, Merge, testing::Values(
    MergeCase{"every_occurrence", h, ann, u"#Name#, #Name#"_s, u"Ann, Ann"_s},
    MergeCase{"case_differs", h, ann, u"#name# #NAME#"_s, u"#name# #NAME#"_s},
    MergeCase{"address_column", h, ann, u"to #EMail#"_s, u"to a@b.cd"_s},
    MergeCase{"unknown_name_and_lone_hash", h, ann, u"#Nope# # ##"_s, u"#Nope# # ##"_s},
    MergeCase{"value_chains_on", {u"A"_s, u"B"_s}, {u"#B#"_s, u"x"_s}, u"#A#"_s, u"x"_s},
    MergeCase{"earlier_value_not_rescanned", {u"A"_s, u"B"_s}, {u"x"_s, u"#A#"_s}, u"#B#"_s, u"#A#"_s},
    MergeCase{"first_header_wins", {u"E"_s, u"N"_s, u"N"_s}, {u"e"_s, u"1"_s, u"2"_s}, u"#N#"_s, u"1"_s},
    MergeCase{"non_overlapping", {u"E"_s, u"A"_s}, {u"e"_s, u"v"_s}, u"#A#A#"_s, u"vA#"_s},
    MergeCase{"empty_value", h, {u"a@b.cd"_s, QString()}, u"[#Name#]"_s, u"[]"_s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MergeFieldsErrors, ARowWithoutAValueForAColumnRaises)
{
    const SendList list{{u"EMail"_s, u"Name"_s, u"City"_s}, {{u"a@b.cd"_s, u"Ann"_s}}};
    EXPECT_THROW(MergeFields(u"#City#"_s, list, 1), mm::Error);
    EXPECT_THROW(MergeFields(u"x"_s, list, 2), mm::Error);
}

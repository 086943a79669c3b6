/*
 * Checks the hints given for a mistyped option or an unsuitable CSV separator, the shortening of
 * long values and the notices about a pause in delivery. The first two are tables of cases in
 * which an empty QString means that there is nothing to suggest. The pause test keeps one object
 * through a fixed series of calls, because each answer depends on the calls before it.
 */
#include "QtPrinters.h"
#include "cli/MessageHints.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cli;

namespace {

// `meant` is empty where no known option is close enough. PrintTo makes googletest show the case's
// name instead of the object's bytes.
struct OptionCase {
    const char *name;
    QString given;
    QString meant;
    friend void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }
};

class ClosestOption : public testing::TestWithParam<OptionCase>
{};

TEST_P(ClosestOption, NamesTheOptionMeant)
{
    const QStringList known{u"dry-run"_s, u"draft"_s,           u"csv"_s, u"separator"_s, u"email-field"_s,
                            u"fields"_s,  u"once-per-address"_s};
    EXPECT_EQ(closestOption(GetParam().given, known), GetParam().meant);
}

// "seperator" has one wrong letter, "feilds" has two neighbouring letters exchanged, and
// "attachment" is too far from every known name to give a hint.
INSTANTIATE_TEST_SUITE_P(Table, ClosestOption,
                         testing::Values(OptionCase{"hyphen_left_out", u"dryrun"_s, u"dry-run"_s},
                                         OptionCase{"letters_swapped", u"seperator"_s, u"separator"_s},
                                         OptionCase{"upper_case", u"CSV"_s, u"csv"_s},
                                         OptionCase{"underscore_for_hyphen", u"email_field"_s, u"email-field"_s},
                                         OptionCase{"letter_missing", u"feilds"_s, u"fields"_s},
                                         OptionCase{"nothing_close", u"attachment"_s, QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

// `likely` is empty where the separator in use should stay.
struct SeparatorCase {
    const char *name;
    QString header;
    QString current;
    QString likely;
    friend void PrintTo(const SeparatorCase &c, std::ostream *os) { *os << c.name; }
};

class LikelySeparator : public testing::TestWithParam<SeparatorCase>
{};

TEST_P(LikelySeparator, IsTheOneThatCutsTheHeaderIntoTheMostFields)
{
    EXPECT_EQ(likelySeparator(GetParam().header, GetParam().current), GetParam().likely);
}

// "Name;Vorname;E-Mail" is one field when cut at commas and three at semicolons, so the semicolon
// is suggested. A tab comes back in its written form {TAB}. In "A;B",Email the semicolon is inside
// quotes, which leaves the comma's two fields as the best cut.
INSTANTIATE_TEST_SUITE_P(Table, LikelySeparator,
                         testing::Values(SeparatorCase{"semicolons", u"Name;Vorname;E-Mail"_s, u","_s, u";"_s},
                                         SeparatorCase{"tabs", u"Name\tEmail"_s, u","_s, u"{TAB}"_s},
                                         SeparatorCase{"commas_while_semicolon_given", u"Name,Email"_s, u";"_s, u","_s},
                                         SeparatorCase{"the_separator_in_use_fits", u"Name,Email"_s, u","_s, QString()},
                                         SeparatorCase{"a_quoted_semicolon_does_not_count", u"\"A;B\",Email"_s, u","_s,
                                                       QString()},
                                         SeparatorCase{"one_name", u"Email"_s, u","_s, QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Shortened, CutsLongValuesWithAnEllipsis)
{
    EXPECT_EQ(shortened(u"short"_s), u"short"_s);
    const QString cut = shortened(QString(10000, u'x'), 60);
    // The ellipsis counts towards the limit: 59 characters and the sign make 60.
    EXPECT_EQ(cut.size(), 60);
    EXPECT_TRUE(cut.endsWith(u'…'));
}

TEST(PauseNotice, TellsAPauseOnceWhenItStartsAndOnceWhenItEnds)
{
    PauseNotice notice;
    const QDateTime until = QDateTime(QDate(2026, 1, 5), QTime(11, 47, 1));
    EXPECT_EQ(notice.deliveryGoesOn(), QString());   // no pause yet
    EXPECT_EQ(notice.paused(until), u"paused by the account's limits until 11:47:01"_s);
    for (int look = 0; look < 52; ++look)   // the limits are looked at again and again
        EXPECT_EQ(notice.paused(until), QString());
    EXPECT_EQ(notice.deliveryGoesOn(), u"the pause is over: delivery goes on"_s);
    // The end was told by the call before, so it is not told twice. Null and empty QStrings
    // compare equal, so either means silence.
    EXPECT_EQ(notice.deliveryGoesOn(), QString());
    EXPECT_FALSE(notice.paused(until.addSecs(60)).isEmpty());   // a new pause is told again
}

}   // namespace

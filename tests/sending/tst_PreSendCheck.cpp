/*
 * Checks what is reported about a planned mailing before it goes out: placeholders that stay
 * unfilled, empty values, repeated addresses, packs that are too large and a charset that had to
 * be assumed. Small builders make the lists and runs. One table tests the search for placeholders
 * alone through unmatchedPlaceholders(); the other sends whole runs through checkBeforeSending()
 * and compares the findings as well as parts of the English text made from them. The last tests
 * cover the removal of duplicates and the charset note.
 */
#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "sending/PreSendCheck.h"

#include <gtest/gtest.h>

using sending::PlannedRun;
using sending::PreSendFindings;
using sending::SendList;

namespace {

const QStringList english{u"EMail"_s, u"Name"_s, u"Surname"_s, u"Company"_s};
const QStringList turkish{u"E-Posta"_s, u"Ad"_s, u"Soyad"_s, u"Şirket"_s};

// The headers must be four, to match the values in each row. Company is filled for Ann, null for
// Bob and only spaces for Cem; the last two both count as empty, which gives the "2 of 3" expected
// further down.
SendList people(const QStringList &headers)
{
    return {headers,
            {{u"ann@example.org"_s, u"Ann"_s, u"Lee"_s, u"Acme"_s},
             {u"bob@example.org"_s, u"Bob"_s, u"Ray"_s, QString()},
             {u"cem@example.org"_s, u"Cem"_s, u"Kaya"_s, u"  "_s}}};
}

// A merged run with one message per recipient. Pack size and limit are 0, so the check of pack
// sizes has nothing to report.
PlannedRun merge(const QString &subject, const QString &body, SendList list)
{
    return {subject, body, std::move(list), true, true, 0, 0, {}};
}

}   // namespace

struct PlaceholderCase {
    // Used as the ending of the test's name: letters, digits and underscores only, and no name
    // twice in a table.
    const char *name;
    QString text;
    QStringList headers;
    QStringList unmatched;
    friend void PrintTo(const PlaceholderCase &c, std::ostream *os) { *os << c.name; }
};

class Placeholders : public testing::TestWithParam<PlaceholderCase>
{};

// Only the headers matter here, not the rows: a placeholder whose column exists but is empty
// counts as matched.
TEST_P(Placeholders, AreThoseNoColumnFills)
{
    EXPECT_EQ(sending::unmatchedPlaceholders(GetParam().text, GetParam().headers), GetParam().unmatched);
}

// The text between the signs of two HTML colours, or between #1 and #2, is not taken for a
// placeholder, while #Nam# right after the colours is still found. In #Name##Zip# the matched name
// uses up its own two signs, so Zip is read correctly. In "#a #Name# b#" taking out the matched
// name must not join the rest into a new placeholder. City appears twice in its text but is
// reported once, at its first place.
INSTANTIATE_TEST_SUITE_P(
    Table, Placeholders,
    testing::Values(PlaceholderCase{"matched", u"Hi #Name#, #EMail#"_s, english, {}},
                    PlaceholderCase{"letter_case_counts", u"Hi #name#"_s, english, {u"name"_s}},
                    PlaceholderCase{"each_once_in_order", u"#City# #Zip# #City#"_s, english, {u"City"_s, u"Zip"_s}},
                    PlaceholderCase{"inner_spaces", u"#First Name#"_s, english, {u"First Name"_s}},
                    PlaceholderCase{"no_columns", u"#Name#"_s, {}, {u"Name"_s}},
                    PlaceholderCase{"html_colours_are_none",
                                    u"<p style=\"color:#fff;background:#000\">#Nam#</p>"_s,
                                    english,
                                    {u"Nam"_s}},
                    PlaceholderCase{"numbers_and_lone_signs", u"Call #1 or #2, # ##"_s, english, {}},
                    PlaceholderCase{"beside_a_matched_one", u"#Name##Zip#"_s, english, {u"Zip"_s}},
                    PlaceholderCase{"matched_ones_join_nothing", u"#a #Name# b#"_s, english, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The findings of one planned run, as a table: what each kind of mistake reports.
struct CheckCase {
    const char *name;
    PlannedRun run;
    QStringList unmatched;
    QStringList emptyFields;   // "Field:rows"
    // Counts the rows after the first one of each address: an address that is there three times
    // gives 2.
    int duplicateRows;
    // Recipients of the largest message, with the own address in To counted in; 0 when the limit
    // is kept, is not set or does not apply.
    int packRecipients;
    QStringList textParts;   // the box names these
    friend void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }
};

class Check : public testing::TestWithParam<CheckCase>
{};

TEST_P(Check, FindsTheCommonMistakes)
{
    const CheckCase &c = GetParam();
    const PreSendFindings findings = sending::checkBeforeSending(c.run);
    EXPECT_EQ(findings.unmatched, c.unmatched);
    // Flattened to strings such as "Company:2", so that one comparison covers the fields, their
    // counts and their order.
    QStringList empty;
    for (const auto &field : findings.empty)
        empty.append(field.field + u':' + QString::number(field.rows));
    EXPECT_EQ(empty, c.emptyFields);
    EXPECT_EQ(findings.duplicateRows, c.duplicateRows);
    EXPECT_EQ(findings.packRecipients, c.packRecipients);
    // isEmpty() has to agree with the four expectations above. An assumed charset would also count
    // as a finding, but no run in this table has one.
    const bool clean = c.unmatched.isEmpty() && c.emptyFields.isEmpty() && c.duplicateRows == 0
        && c.packRecipients == 0;
    EXPECT_EQ(findings.isEmpty(), clean);
    for (const QString &part : c.textParts)
        EXPECT_TRUE(findings.text().contains(part)) << part.toStdString() << "\n" << findings.text().toStdString();
}

// Adds Ann twice more, once in capitals with a space at the end and once exactly as before. Both
// count as duplicates of her first row, so five rows hold three addresses.
SendList withDuplicates()
{
    SendList list = people(english);
    list.rows.append({u"ANN@example.org "_s, u"Ann"_s, u"Lee"_s, u"Acme"_s});
    list.rows.append({u"ann@example.org"_s, u"Ann"_s, u"Lee"_s, u"Acme"_s});
    return list;
}

// Numbers the addresses from 1, so that a test of pack sizes can ask for a list of any length.
SendList addresses(int count)
{
    SendList list{{u"EMail"_s}, {}};
    for (int i = 1; i <= count; ++i)
        list.rows.append({u"r%1@example.org"_s.arg(i)});
    return list;
}

// Packs of 25 from 30 addresses make 25 in Bcc plus the own address, 26 in all and above the limit
// of 20; the advice is therefore 19, which leaves room for the own address. Five addresses make
// one message of 6 whatever the pack size of 50 says. A limit of 0 means none, and with one
// message per recipient even a limit of 1 is not looked at. Empty values count only for fields the
// text uses. Without merging, placeholders are reported even when a column has their name.
INSTANTIATE_TEST_SUITE_P(
    Table, Check,
    testing::Values(CheckCase{"clean_merge_shows_nothing",
                              merge(u"Hi #Name#"_s, u"Dear #Name# #Surname#"_s, people(english)),
                              {},
                              {},
                              0,
                              0,
                              {}},
                    CheckCase{"unmatched_placeholder_named_with_the_columns",
                              merge(u"Hello #Name# in #City#"_s, u"Hi"_s, {{u"Email"_s}, {{u"a@example.org"_s}}}),
                              {u"Name"_s, u"City"_s},
                              {},
                              0,
                              0,
                              {u"#Name#, #City#"_s, u"columns are: \"Email\""_s}},
                    CheckCase{"turkish_columns_with_an_english_placeholder",
                              merge(u"Merhaba #Name#"_s, u"#Ad#"_s, people(turkish)),
                              {u"Name"_s},
                              {},
                              0,
                              0,
                              {u"#Name#"_s, u"\"E-Posta\", \"Ad\", \"Soyad\", \"Şirket\""_s}},
                    CheckCase{"empty_values_counted_with_first_addresses",
                              merge(u"Offer"_s, u"As #Title# at #Company#"_s, people(english)),
                              {u"Title"_s},
                              {u"Company:2"_s},
                              0,
                              0,
                              {u"#Company#: 2 of 3 (bob@example.org, cem@example.org)"_s}},
                    CheckCase{"empty_values_of_unused_fields_do_not_count",
                              merge(u"Hi #Name#"_s, QString(), people(english)),
                              {},
                              {},
                              0,
                              0,
                              {}},
                    CheckCase{"basic_send_flags_any_placeholder",
                              PlannedRun{u"Hi #Name#"_s, u"#EMail#"_s, people(english), false, true, 0, 0, {}},
                              {u"Name"_s, u"EMail"_s},
                              {},
                              0,
                              0,
                              {u"fills in no placeholders"_s}},
                    CheckCase{"duplicates_letter_case_and_spaces_ignored",
                              merge(u"Hi"_s, QString(), withDuplicates()),
                              {},
                              {},
                              2,
                              0,
                              {u": 2 (ANN@example.org)"_s}},
                    CheckCase{"pack_above_the_limit",
                              PlannedRun{u"News"_s, u"News"_s, addresses(30), false, false, 25, 20, {}},
                              {},
                              {},
                              0,
                              26,
                              {u"up to 26 recipients"_s, u"the 20 per message"_s, u"pack size of 19 or less"_s}},
                    CheckCase{"pack_smaller_list_within_the_limit",
                              PlannedRun{u"News"_s, u"News"_s, addresses(5), false, false, 50, 20, {}},
                              {},
                              {},
                              0,
                              0,
                              {}},
                    CheckCase{"pack_without_a_limit",
                              PlannedRun{u"News"_s, u"News"_s, addresses(30), false, false, 25, 0, {}},
                              {},
                              {},
                              0,
                              0,
                              {}},
                    CheckCase{"per_recipient_ignores_the_limit",
                              PlannedRun{u"News"_s, u"News"_s, addresses(30), false, true, 25, 1, {}},
                              {},
                              {},
                              0,
                              0,
                              {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WithoutDuplicates, KeepsTheFirstRowOfEachAddressInOrder)
{
    const SendList once = sending::withoutDuplicates(withDuplicates());
    EXPECT_EQ(once.headers, english);
    // Stops here on a wrong count. The next line then compares whole rows, which shows that Ann's
    // first row was kept with its original spelling and that the order did not change.
    ASSERT_EQ(once.rows.size(), 3);
    EXPECT_EQ(once.rows, people(english).rows);
}

// A message that names no charset for its 8-bit text: the check says how it was read, and the
// run may still go.
TEST(CheckCharset, SaysWhichCharsetTheMessageWasReadIn)
{
    // UTF-8 is announced just like Windows-1252, because either one was assumed and not named by
    // the message.
    for (const QString &charset : {u"UTF-8"_s, u"Windows-1252"_s}) {
        PlannedRun run = merge(u"Hi #Name#"_s, u"Dear #Name#"_s, people(english));
        // The rest of this run is a clean merge, so the charset is the only thing that can be
        // found.
        run.assumedCharset = charset;
        const PreSendFindings findings = sending::checkBeforeSending(run);
        EXPECT_FALSE(findings.isEmpty());
        // Having findings and being blocked are separate answers: this one is worth showing but
        // does not stop the run, so a caller must not take isEmpty() for permission to send.
        EXPECT_FALSE(findings.blocked());
        EXPECT_TRUE(findings.text().contains(u"were all read as "_s + charset)) << findings.text().toStdString();
    }
}

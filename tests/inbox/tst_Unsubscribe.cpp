/*
 * Checks the two halves of an unsubscribe request: the signed token that names a run and a row,
 * and the List-Unsubscribe headers and link that carry such a token to the recipient. The token
 * tests make tokens, alter them and expect verify to refuse the result. The header tests fill a
 * mail address and an optional page template with a token and field values. A closing table lists
 * which settings are usable and what the reported problem must mention.
 */
#include "QtPrinters.h"

#include "host/Error.h"
#include "inbox/ListUnsubscribe.h"
#include "inbox/UnsubscribeToken.h"

#include <gtest/gtest.h>

using namespace inbox;

namespace {

// Shared by the token tests. It contains no dot, so the dots in a token made from it do not come
// from the run.
const QString run = u"20261217-090000-000-0a1b"_s;

TEST(UnsubscribeToken, DiffersPerRowAndVerifiesOnlyUnderItsKey)
{
    const UnsubscribeToken tokens(UnsubscribeToken::newKey());
    const QString first = tokens.make(run, 1), second = tokens.make(run, 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(tokens.verify(first), (TokenRow{run, 1}));
    EXPECT_EQ(tokens.verify(second), (TokenRow{run, 2}));
    // runOf is static and needs no key, so a caller can learn the run first and then pick the key
    // to verify with. It expects the bare token: with text in front it returns an empty string.
    EXPECT_EQ(UnsubscribeToken::runOf(second), run) << "the run whose key verifies it";
    EXPECT_EQ(UnsubscribeToken::runOf(u"Unsubscribe "_s + second), QString());

    EXPECT_FALSE(UnsubscribeToken(UnsubscribeToken::newKey()).verify(first)) << "another store's key";
    QString otherRow = first;
    // The row stands between two dots, so this turns row 1 into row 2 and leaves the rest of the
    // token as signed for row 1.
    otherRow.replace(u".1."_s, u".2."_s);
    EXPECT_FALSE(tokens.verify(otherRow)) << "a row changed by hand";
    QString flipped = first;
    // The last character becomes A, or B where it already was A, so the altered token differs from
    // the original whatever it ended in.
    flipped.back() = flipped.back() == u'A' ? u'B' : u'A';
    EXPECT_FALSE(tokens.verify(flipped));
    EXPECT_FALSE(tokens.verify(first + u'x'));
    EXPECT_FALSE(tokens.verify(QString()));
}

TEST(UnsubscribeToken, IsFoundInASubjectAMailProgramChanged)
{
    const UnsubscribeToken tokens(QByteArray(32, 'k'));
    const QString token = tokens.make(run, 17);
    // find cuts the token out of the reply prefixes before it and the note after it; a subject
    // without one gives an empty string.
    EXPECT_EQ(UnsubscribeToken::find(u"Re: AW: Unsubscribe "_s + token + u" (sent from my phone)"_s), token);
    EXPECT_EQ(UnsubscribeToken::find(u"Unsubscribe me"_s), QString());
}

TEST(UnsubscribeToken, RefusesWhatCannotBeAToken)
{
    // Five bytes are refused as a key, while the 32 bytes on the next line are accepted.
    EXPECT_THROW(UnsubscribeToken(QByteArray("short")), mm::Error);
    const UnsubscribeToken tokens(QByteArray(32, 'k'));
    EXPECT_THROW((void)tokens.make(u"run with spaces"_s, 1), mm::Error);
    // Rows count from 1, so 0 is refused when the token is made.
    EXPECT_THROW((void)tokens.make(run, 0), mm::Error);
}

// Knows a single field, whose value holds a space, an ampersand, a slash and a non-ASCII letter to
// exercise the encoding. Any other name gives nullopt, which leaves its place in the page as
// written.
const ListUnsubscribe::FieldValue fields = [](const QString &name) -> std::optional<QString> {
    if (name == u"Name")
        return u"Ann & Bob/Ça"_s;
    return std::nullopt;
};

TEST(ListUnsubscribe, MailtoOnlyWithoutAPage)
{
    const ListUnsubscribe unsubscribe(u"leave@corvane.test"_s, {});
    ASSERT_FALSE(unsubscribe.problem());
    const auto headers = unsubscribe.headers(u"R.3.tok"_s, fields);
    EXPECT_EQ(headers.listUnsubscribe, u"<mailto:leave@corvane.test?subject=Unsubscribe%20R.3.tok>"_s);
    EXPECT_TRUE(headers.listUnsubscribePost.isEmpty()) << "one-click needs an https link";
    EXPECT_EQ(unsubscribe.link(u"R.3.tok"_s, fields), u"mailto:leave@corvane.test?subject=Unsubscribe%20R.3.tok"_s);
}

TEST(ListUnsubscribe, PageFirstWithOneClickAndEncodedFields)
{
    const ListUnsubscribe unsubscribe(u"leave@corvane.test"_s,
                                      u"https://example.org/leave?t={token}&n=#Name#&x=#Nope#"_s);
    ASSERT_FALSE(unsubscribe.problem());
    const auto headers = unsubscribe.headers(u"R.3.tok"_s, fields);
    // Values are percent-encoded as UTF-8, so Ç becomes %C3%87 and the ampersand %26, which keeps
    // it from starting a new query parameter. The unknown #Nope# stays, and the page comes before
    // the mailto address.
    EXPECT_EQ(headers.listUnsubscribe,
              u"<https://example.org/leave?t=R.3.tok&n=Ann%20%26%20Bob%2F%C3%87a&x=#Nope#>, "
              "<mailto:leave@corvane.test?subject=Unsubscribe%20R.3.tok>"_s);
    EXPECT_EQ(headers.listUnsubscribePost, u"List-Unsubscribe=One-Click"_s);
    EXPECT_EQ(unsubscribe.link(u"R.3.tok"_s, fields),
              u"https://example.org/leave?t=R.3.tok&n=Ann%20%26%20Bob%2F%C3%87a&x=#Nope#"_s);
}

struct SettingsCase {
    const char *name;
    QString mailto;
    QString page;
    QString problemMentions;   // empty: usable
    friend void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }
};

class Settings : public testing::TestWithParam<SettingsCase>
{};

TEST_P(Settings, SaysWhatIsWrong)
{
    const std::optional<QString> problem = ListUnsubscribe(GetParam().mailto, GetParam().page).problem();
    if (GetParam().problemMentions.isEmpty()) {
        // The message is evaluated when the check fails, which is when problem holds a value, so
        // the dereference is valid.
        EXPECT_FALSE(problem) << problem->toStdString();
    } else {
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(GetParam().problemMentions)) << problem->toStdString();
    }
}

// The mail address is required even where a page could be given, and a page needs both https and a
// {token} place.
INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    testing::Values(SettingsCase{"mailto_only", u"a@b.cd"_s, {}, {}},
                    SettingsCase{"page", u"a@b.cd"_s, u"https://b.cd/u/{token}"_s, {}},
                    SettingsCase{"no_address", {}, {}, u"not an e-mail address"_s},
                    SettingsCase{"bad_address", u"a@b@c"_s, {}, u"not an e-mail address"_s},
                    SettingsCase{"plain_http", u"a@b.cd"_s, u"http://b.cd/u/{token}"_s, u"https://"_s},
                    SettingsCase{"page_without_token", u"a@b.cd"_s, u"https://b.cd/u?n=#Name#"_s, u"{token}"_s}),
    [](const auto &info) { return std::string(info.param.name); });

}   // namespace

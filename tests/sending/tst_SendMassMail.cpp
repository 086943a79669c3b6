/*
 * Sends whole mailings through the fixture's store to a scripted transport and checks the traces
 * of a run: bytes and envelopes submitted, mails filed, row states and progress texts. SetUp opens
 * the store; a test then sets its script, stop or unsubscribe options and calls run, so these must
 * be in place before that call. The arguments of run choose HTML or plain text, one copy per
 * recipient or BCC packs, the pack size, merging and, if given, another factory. Parameter tables
 * vary these arguments over shared test bodies.
 */
#include "SendFixture.h"
#include "host/ObjectFactory.h"
#include "inbox/UnsubscribeToken.h"

using host::local::AddressField;
using Status = host::local::SubmitResult::Status;

// The transport takes one answer from script per attempt and accepts once script is used up;
// submitted holds just the accepted mails.
class SendMassMailTest : public SendFixture
{
protected:
    void SetUp() override { openStore(m_transport); }
    ScriptedTransport m_transport;
};

// Recipients are removed before any row is looked at, so a list without rows still leaves To and
// BCC empty.
TEST_F(SendMassMailTest, AnEmptyListSendsNothingButTheTemplateLosesItsRecipients)
{
    auto item = templ(u"Hi"_s);
    run(item, addresses(0), false, true, 50, 1);
    EXPECT_TRUE(item->To().isEmpty());
    EXPECT_TRUE(item->BCC().isEmpty());
    EXPECT_TRUE(m_transport.submitted.isEmpty());
    EXPECT_EQ(m_progress.texts, QStringList{u"Sending completed. Recipients processed: 0"_s});
}

TEST_F(SendMassMailTest, PerRecipientMergeFillsSubjectAndHtmlBodyForEachRow)
{
    auto item = templ(u"Offer for #Name#"_s, u"<p>Dear #Name#, from #EMail# (#name#)</p>"_s);
    run(item, addresses(3), true, true, 0, 1);

    ASSERT_EQ(m_transport.submitted.size(), 3);
    const auto messages = sentItems();
    ASSERT_EQ(messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString name = u"Person %1"_s.arg(i + 1);
        EXPECT_EQ(messages[i].subject(), u"Offer for "_s + name);
        EXPECT_EQ(messages[i].addresses(AddressField::To), QStringList{u"r%1@example.org"_s.arg(i + 1)});
        EXPECT_TRUE(
            messages[i].htmlBody().contains(u"Dear "_s + name + u", from r%1@example.org (#name#)"_s.arg(i + 1)));
        EXPECT_TRUE(messages[i].plainBody().contains(u"Dear "_s + name)) << messages[i].plainBody().toStdString();
        EXPECT_EQ(m_transport.submitted[i].envelope.recipients, QStringList{u"r%1@example.org"_s.arg(i + 1)});
    }
    EXPECT_EQ(m_progress.texts.first(), u"Sending to r1@example.org..."_s);
    EXPECT_EQ(m_progress.values, (QList<int>{1, 2, 3}));
    EXPECT_EQ(m_progress.max, 3);
    EXPECT_EQ(m_progress.texts.last(), u"Sending completed. Recipients processed: 3"_s);
    EXPECT_EQ(item->Subject(), u"Offer for #Name#"_s);   // the template is never changed
}

TEST_F(SendMassMailTest, PlainTextMergeAndSubjectLineBreaksBecomeSpaces)
{
    // In a header the line break would end the line and make the rest a Bcc header, so CR LF
    // becomes one space in the subject, while the body keeps the break.
    sending::SendList list{{u"EMail"_s, u"Name"_s}, {{u"a@example.org"_s, u"Ann\r\nBcc: x@evil.org"_s}}};
    run(templ(u"Hi #Name#"_s), list, false, true, 0, 1);
    const auto messages = sentItems();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].subject(), u"Hi Ann Bcc: x@evil.org"_s);
    EXPECT_TRUE(messages[0].plainBody().contains(u"Dear Ann\r\nBcc: x@evil.org"_s)
                || messages[0].plainBody().contains(u"Dear Ann\nBcc: x@evil.org"_s));
    EXPECT_EQ(m_transport.submitted[0].envelope.recipients, QStringList{u"a@example.org"_s});
}

TEST_F(SendMassMailTest, WithoutMergeTypeOnePlaceholdersStay)
{
    // The last argument, 0, turns merging off although the list has a Name column.
    run(templ(u"Hi #Name#"_s), addresses(1), false, true, 0, 0);
    EXPECT_EQ(sentItems().first().subject(), u"Hi #Name#"_s);
}

// A copy for one recipient offers a way out with its row's own token, which only the run's key
// verifies; a BCC pack names no one recipient and offers none.
class Unsubscribe : public SendMassMailTest
{
protected:
    void SetUp() override
    {
        SendMassMailTest::SetUp();
        // The page takes two kinds of placeholder: {token} gets the row's token and #Name# the
        // row's value, percent-encoded, so Person 1 becomes Person%201.
        m_unsubscribe = {.on = true,
                         .address = u"leave@example.org"_s,
                         .page = u"https://example.org/u/{token}?n=#Name#"_s,
                         .key = QByteArray(32, 'k')};
    }

    QString header(int copy, const QString &name) const
    {
        // Long headers are folded over several lines; simplified() makes a fold one space so that
        // the value compares as one string. The index must exist, so tests check the number of
        // submissions first.
        return host::local::MimeMessage::parse(m_transport.submitted.at(copy).wire).value().header(name).simplified();
    }
};

TEST_F(Unsubscribe, EveryCopyForOneRecipientCarriesItsRowsToken)
{
    run(templ(u"Hi #Name#"_s), addresses(2), false, true, 0, 1);

    ASSERT_EQ(m_transport.submitted.size(), 2);
    // Needs the run's own key, or verify would not accept the tokens.
    const inbox::UnsubscribeToken tokens(m_unsubscribe.key);
    QStringList seen;
    for (int i = 0; i < 2; ++i) {
        const QString value = header(i, u"List-Unsubscribe"_s);
        const QString token = inbox::UnsubscribeToken::find(value);
        // Tokens count rows from 1: copy 0 must verify as row 1 of this run.
        EXPECT_EQ(tokens.verify(token), (inbox::TokenRow{m_run.id, i + 1})) << value.toStdString();
        EXPECT_EQ(value,
                  u"<https://example.org/u/"_s + token + u"?n=Person%20"_s + QString::number(i + 1)
                      + u">, <mailto:leave@example.org?subject=Unsubscribe%20"_s + token + u">"_s);
        // Tells mail programs that one POST to the web link is enough to unsubscribe.
        EXPECT_EQ(header(i, u"List-Unsubscribe-Post"_s), u"List-Unsubscribe=One-Click"_s);
        seen.append(token);
    }
    // With a shared token, one recipient's way out would name the other's row.
    EXPECT_NE(seen[0], seen[1]);
}

TEST_F(Unsubscribe, BccPacksAndRunsWithoutAKeyOfferNone)
{
    run(templ(u"Hi"_s), addresses(3), false, false, 2, 0);
    m_unsubscribe.key.clear();   // a run kept before unsubscribe tokens existed
    // The option is still on, but without a key there is no token to offer. This run adds one
    // submission to the two packs (2 + 1 rows) above, hence three in all.
    run(templ(u"Hi"_s), addresses(1), false, true, 0, 0);

    ASSERT_EQ(m_transport.submitted.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(header(i, u"List-Unsubscribe"_s), QString()) << "copy " << i;
}

struct PackCase {
    const char *name;
    int rows;
    qint32 packSize;
    // Rows expected in each pack; they add up to rows.
    QList<int> packSizes;
    QStringList progress;   // the distinct pack texts in order
    // Makes GoogleTest print the case's name in a failure instead of the bytes of the struct.
    friend void PrintTo(const PackCase &c, std::ostream *os) { *os << c.name; }
};

// The fixture is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class BccPacks : public SendMassMailTest, public testing::WithParamInterface<PackCase>
{};

TEST_P(BccPacks, SplitTheListIntoPacksWithTheOwnAddressInTo)
{
    const PackCase &c = GetParam();
    run(templ(u"News for #Name#"_s), addresses(c.rows), false, false, c.packSize, 1);

    const auto messages = sentItems();
    ASSERT_EQ(messages.size(), c.packSizes.size());
    // Runs on from pack to pack, so a row skipped or repeated at a border shows up: with packs of
    // three, the second must start at r4.
    int row = 0;
    for (qsizetype p = 0; p < messages.size(); ++p) {
        QStringList expected;
        for (int k = 0; k < c.packSizes[p]; ++k)
            expected.append(u"r%1@example.org"_s.arg(++row));
        // The filed copy keeps its BCC list, while the bytes sent must not show it to the
        // recipients.
        EXPECT_EQ(messages[p].addresses(AddressField::Bcc), expected);
        EXPECT_EQ(messages[p].addresses(AddressField::To), QStringList{u"me@example.org"_s});
        EXPECT_EQ(messages[p].subject(), u"News for #Name#"_s);   // never merged in BCC packs
        EXPECT_FALSE(m_transport.submitted[p].wire.contains("Bcc:"));
        // The own address receives the mail too and comes first, so a pack of three rows has four
        // envelope recipients.
        EXPECT_EQ(m_transport.submitted[p].envelope.recipients, QStringList{u"me@example.org"_s} + expected);
    }
    // The closing text is taken off first; a pack's text may be set more than once, so repeats are
    // dropped.
    QStringList shown = m_progress.texts;
    shown.removeLast();
    shown.removeDuplicates();
    EXPECT_EQ(shown, c.progress);
    EXPECT_EQ(m_progress.values.size(), c.packSizes.size());   // once per pack
    EXPECT_EQ(m_progress.values.last(), c.rows);
    EXPECT_EQ(m_progress.texts.last(), u"Sending completed. Recipients processed: %1"_s.arg(c.rows));
}

// Ten rows by three need a fourth pack for the last row; six by three make two, with no empty
// third; three rows with room for 50 make one. Case names become part of the test names, so they
// must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BccPacks,
    testing::Values(PackCase{"ten_rows_packs_of_three",
                             10,
                             3,
                             {3, 3, 3, 1},
                             {u"Sending pack 1 of 4..."_s, u"Sending pack 2 of 4..."_s, u"Sending pack 3 of 4..."_s,
                              u"Sending pack 4 of 4..."_s}},
                    PackCase{
                        "exact_multiple", 6, 3, {3, 3}, {u"Sending pack 1 of 2..."_s, u"Sending pack 2 of 2..."_s}},
                    PackCase{"pack_larger_than_list", 3, 50, {3}, {u"Sending pack 1 of 1..."_s}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SendMassMailTest, TheBarCountsTheRowsOfEveryPackSent)
{
    run(templ(u"x"_s), addresses(5), false, false, 3, 0);
    // Values count rows, not packs: 3 after the first pack, 5 after the second.
    EXPECT_EQ(m_progress.values, (QList<int>{3, 5}));
    EXPECT_EQ(m_progress.max, 5);
}

struct FailCase {
    const char *name;
    int rows;
    bool isMass;
    qint32 packSize;
    QString text;
    friend void PrintTo(const FailCase &c, std::ostream *os) { *os << c.name; }
};

class FailsAtOnce : public SendMassMailTest, public testing::WithParamInterface<FailCase>
{};

// The failure comes after the template's recipients are removed but before a copy is made.
TEST_P(FailsAtOnce, NothingIsSentAndTheCounterIsZero)
{
    const FailCase &c = GetParam();
    auto item = templ(u"x"_s);
    run(item, addresses(c.rows), false, c.isMass, c.packSize, 0);
    EXPECT_TRUE(m_transport.submitted.isEmpty());
    EXPECT_TRUE(item->To().isEmpty());
    EXPECT_EQ(m_progress.texts.last(), c.text);
    EXPECT_FALSE(m_progress.detail.isEmpty());
    EXPECT_EQ(counts().notSent, c.rows);   // the store records no copy either
}

// BCC packs need a size of at least 1. The last case fails by its row count, one above 32767; its
// pack size of 0 plays no part, as other runs with one copy per recipient pass 0 and complete.
INSTANTIATE_TEST_SUITE_P(Table, FailsAtOnce,
                         testing::Values(FailCase{"pack_size_zero", 5, false, 0,
                                                  u"Sending stopped because of an error. Recipients processed: 0"_s},
                                         FailCase{"pack_size_negative", 5, false, -2,
                                                  u"Sending stopped because of an error. Recipients processed: 0"_s},
                                         FailCase{"more_than_32767_rows", 32768, true, 0,
                                                  u"Sending stopped because of an error. Recipients processed: 0"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

// A refusal is a delivery outcome: the copy is filed in Failed with the reply and the run goes on.
TEST_F(SendMassMailTest, ARefusedCopyIsFiledAsFailedAndTheRunGoesOn)
{
    m_transport.script = {
        {Status::Accepted, {}}, {Status::Accepted, {}}, {Status::PermanentFailure, u"550 unknown user"_s}};
    run(templ(u"x"_s), addresses(5), false, true, 0, 0);
    EXPECT_EQ(m_transport.submitted.size(), 4);
    EXPECT_EQ(sentItems().size(), 4);
    const auto failed = sentItems(u"Failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].header(host::local::failureHeader), u"550 unknown user"_s);
    EXPECT_EQ(failed[0].envelope().recipients, QStringList{u"r3@example.org"_s});
    // Processed includes the refused row: four accepted and one refused make 5.
    EXPECT_EQ(m_progress.texts.last(), u"Sending completed. Recipients processed: 5"_s);
}

// A pack the server cannot take now waits in the Outbox for its next attempt; the run goes on.
TEST_F(SendMassMailTest, InBccModeAPackDeferredByTheServerWaitsAndTheRunGoesOn)
{
    // Seven rows make packs of 3, 3 and 1. The second is deferred, which leaves two submissions
    // and one waiting, and its rows still count as processed.
    m_transport.script = {{Status::Accepted, {}}, {Status::TransientFailure, u"421 closing"_s}};
    run(templ(u"x"_s), addresses(7), false, false, 3, 0);
    EXPECT_EQ(m_progress.texts.last(), u"Sending completed. Recipients processed: 7"_s);
    EXPECT_EQ(m_transport.submitted.size(), 2);
    EXPECT_EQ(m_store->outbox().waitingCount(), 1);
}

// A stop asked for while the run goes on ends it after the copy in hand, with the count and a
// text of its own: a stop is no error.
struct StopCase {
    const char *name;
    bool isMass;
    int stopAfterValues;   // the stop is seen once the bar was set this often
    int submitted;
    // Differs from submitted for BCC packs, where one submission covers several rows.
    int rowsSent;
    QString text;
};

class Stop : public SendFixture, public testing::WithParamInterface<StopCase>
{
protected:
    void SetUp() override { openStore(m_transport); }
    ScriptedTransport m_transport;
};

TEST_P(Stop, EndsTheRunAfterTheCopyInHand)
{
    m_progress.stopAfterValues = GetParam().stopAfterValues;
    run(templ(u"x"_s), addresses(7), false, GetParam().isMass, 3, 0);
    EXPECT_EQ(m_transport.submitted.size(), GetParam().submitted);
    EXPECT_EQ(m_progress.texts.last(), GetParam().text);
    EXPECT_EQ(m_progress.detail, u"The rest of the list was not sent."_s);
    // The rest of the seven rows: 5 after two single copies, 4 after one pack of three.
    EXPECT_EQ(counts().notSent, 7 - GetParam().rowsSent);
}

INSTANTIATE_TEST_SUITE_P(Table, Stop,
                         testing::Values(StopCase{"separately_after_two", true, 2, 2, 2,
                                                  u"Sending stopped at your request. Recipients processed: 2"_s},
                                         StopCase{"bcc_pack_in_hand_finished", false, 1, 1, 3,
                                                  u"Sending stopped at your request. Recipients processed: 3"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

// A factory that cannot make one kind of object.
struct FailingFactory final : host::ObjectFactory {
    // Held by reference, so the wrapped factory must outlive this one.
    host::ObjectFactory &inner;
    QString failing;
    FailingFactory(host::ObjectFactory &f, QString id) : inner(f), failing(std::move(id)) {}
    std::shared_ptr<host::HostObject> CreateObject(const QString &progId) override
    {
        return progId == failing ? nullptr : inner.CreateObject(progId);
    }
};

// The two failures hit at different points: the first after a copy was queued, the second before
// the template's recipients could be removed. The counts 1 and 0 show how far each run got.
TEST_F(SendMassMailTest, AWrapperThatCannotBeCreatedEndsTheRun)
{
    FailingFactory noUtils(*m_factory, host::progIdMAPIUtils);
    run(templ(u"x"_s), addresses(2), false, true, 0, 0, &noUtils);
    // The first copy reached the Outbox before delivery could be woken: it counts, and has a copy.
    EXPECT_EQ(m_progress.texts.last(), u"Sending stopped because of an error. Recipients processed: 1"_s);
    EXPECT_TRUE(m_progress.detail.contains(u"Redemption.MAPIUtils"_s));
    EXPECT_EQ(rows().at(0).state, host::RowState::Queued);
    EXPECT_EQ(rows().at(1).state, host::RowState::NotSent);

    // Cleared so that the texts checked below come from the second run alone.
    m_progress = RecordingProgress();
    FailingFactory noSafe(*m_factory, host::progIdSafeMailItem);
    auto item = templ(u"x"_s);
    run(item, addresses(2), false, true, 0, 0, &noSafe);
    EXPECT_EQ(m_progress.texts.last(), u"Sending stopped because of an error. Recipients processed: 0"_s);
    EXPECT_EQ(item->To(), u"old@example.org"_s);   // recipients could not be removed either
}

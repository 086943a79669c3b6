/*
 * Writes run journals record by record and reads them back from disk to check the state each row
 * ends in. A copy is written as handing, then as queued or notQueued, and its outcome is matched
 * to its rows by Message-ID. The fixture makes a run of four rows for each test, and read() builds
 * the run anew from its folder. The last test puts such a run into the results model and checks
 * the filter and the CSV.
 */
#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "runs/RunJournal.h"
#include "runs/RunResultsModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = host::DeliveryOutcome::Kind;
using runs::RowState;

namespace {

// The reply is "250 ok" for every kind, refusals included. With refused and delivered empty, the
// kind holds for all rows of the message; an address listed in either gets its own state.
host::DeliveryOutcome outcome(Kind kind, const QString &messageId, QList<host::RecipientReply> refused = {},
                              QStringList delivered = {})
{
    host::DeliveryOutcome outcome;
    outcome.kind = kind;
    outcome.messageId = messageId;
    outcome.reply = u"250 ok"_s;
    outcome.refused = std::move(refused);
    outcome.delivered = std::move(delivered);
    return outcome;
}

class RunJournalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The second address has a capital B, while the outcomes below name it in lower case:
        // letter case must not matter in the match.
        auto created = runs::RunJournal::create(
            m_dir.filePath(u"Runs"_s), u"News"_s,
            {u"a@example.org"_s, u"B@example.org"_s, u"c@example.org"_s, u"d@example.org"_s}, {{u"mode"_s, u"bcc"_s}},
            true);
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        m_journal = created.value();
    }

    runs::Run read() const { return runs::Run::read(m_journal->folder()).value(); }

    // In row order; rows count from 1 and the list from 0, so row 3 is at index 2.
    QList<RowState> states() const
    {
        QList<RowState> states;
        for (const runs::RunRow &row : read().rows)
            states.append(row.state);
        return states;
    }

    // Declared before the journal and so destroyed after it: the folder is still there when the
    // journal goes.
    QTemporaryDir m_dir;
    std::shared_ptr<runs::RunJournal> m_journal;
};

}   // namespace

TEST_F(RunJournalTest, ANewRunHasEveryRowUnsentAndIsUnfinished)
{
    const runs::Run run = read();
    EXPECT_EQ(run.subject, u"News"_s);
    EXPECT_EQ(run.request.value(u"mode"_s).toString(), u"bcc"_s);
    EXPECT_EQ(run.counts().notSent, 4);
    EXPECT_TRUE(run.unfinished());
    EXPECT_EQ(runs::Run::readAll(m_dir.filePath(u"Runs"_s)).size(), 1);
}

// One pack of rows 1-2 and one of rows 3-4, with every kind of outcome a pack can have.
struct OutcomeCase {
    const char *name;
    QList<host::DeliveryOutcome> outcomes;   // for message <m2> (rows 3 and 4)
    RowState row3;
    RowState row4;
    friend void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }
};

class Outcomes : public RunJournalTest, public testing::WithParamInterface<OutcomeCase>
{};

TEST_P(Outcomes, SettleTheRowsOfTheirCopyOnly)
{
    // Two copies, so that an outcome for <m2> that reached too far would show in rows 1 and 2.
    m_journal->handing({1, 2});
    m_journal->queued({1, 2}, u"<m1>"_s);
    m_journal->handing({3, 4});
    m_journal->queued({3, 4}, u"<m2>"_s);
    for (const host::DeliveryOutcome &outcome : GetParam().outcomes)
        m_journal->outcome(outcome);
    EXPECT_EQ(states(), (QList<RowState>{RowState::Queued, RowState::Queued, GetParam().row3, GetParam().row4}));
    EXPECT_FALSE(read().unfinished());   // every row has a copy
}

// In "refused_later_keeps_the_one_taken" the deferral lists c as taken, so row 3 is Delivered; the
// refusal that follows names no address and changes only row 4, which was still Deferred. In the
// last case no copy has the Message-ID, so no row changes.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Values(
        OutcomeCase{"delivered", {outcome(Kind::Delivered, u"<m2>"_s)}, RowState::Delivered, RowState::Delivered},
        OutcomeCase{"one_recipient_refused_in_any_letter_case",
                    {outcome(Kind::Delivered, u"<m2>"_s, {{u"D@EXAMPLE.ORG"_s, u"550 no such user"_s}})},
                    RowState::Delivered,
                    RowState::Refused},
        OutcomeCase{"deferred_after_one_was_taken",
                    {outcome(Kind::Deferred, u"<m2>"_s, {}, {u"c@example.org"_s})},
                    RowState::Delivered,
                    RowState::Deferred},
        OutcomeCase{"refused_later_keeps_the_one_taken",
                    {outcome(Kind::Deferred, u"<m2>"_s, {}, {u"c@example.org"_s}), outcome(Kind::Refused, u"<m2>"_s)},
                    RowState::Delivered,
                    RowState::Refused},
        OutcomeCase{"in_doubt", {outcome(Kind::InDoubt, u"<m2>"_s)}, RowState::InDoubt, RowState::InDoubt},
        OutcomeCase{"another_message", {outcome(Kind::Delivered, u"<other>"_s)}, RowState::Queued, RowState::Queued}),
    [](const auto &info) { return std::string(info.param.name); });

// The delivery threads may settle a copy before the sending thread writes its queued record:
// the outcome still counts for the rows of that copy.
TEST_F(RunJournalTest, AnOutcomeWrittenBeforeItsQueuedRecordSettlesTheRows)
{
    m_journal->handing({1, 2});
    m_journal->outcome(outcome(Kind::Delivered, u"<m1>"_s, {{u"b@example.org"_s, u"550 no such user"_s}}));
    m_journal->queued({1, 2}, u"<m1>"_s);
    // Row 3 alone goes out as <m2>; row 4 is never handed over and stays NotSent.
    m_journal->handing({3});
    m_journal->outcome(outcome(Kind::Refused, u"<m2>"_s));
    m_journal->queued({3}, u"<m2>"_s);
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Delivered, RowState::Refused, RowState::Refused, RowState::NotSent}));
}

// What a kill leaves: a row handed over without its queued record is in doubt, never unsent; a
// torn last line does not count; the rows after it are unsent and Continue sends them.
TEST_F(RunJournalTest, AKillLeavesAJournalThatSaysWhichRowsHaveACopy)
{
    m_journal->handing({1});
    m_journal->queued({1}, u"<m1>"_s);
    m_journal->handing({2});
    QFile file(m_journal->folder() + u"/journal.jsonl"_s);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(R"({"s":"queued","rows":[2],"id":"<m)");   // torn by the kill
    file.close();

    const runs::Run run = read();
    // Row 2 has only its handing record, since the torn queued record is dropped: its state is
    // Handing, and counts() puts it under inDoubt. Rows 3 and 4 make up notSent.
    EXPECT_EQ(states(), (QList<RowState>{RowState::Queued, RowState::Handing, RowState::NotSent, RowState::NotSent}));
    EXPECT_EQ(run.counts().inDoubt, 1);
    EXPECT_EQ(run.counts().notSent, 2);
    EXPECT_TRUE(run.unfinished());
    EXPECT_TRUE(run.lastEnd.isEmpty());
}

TEST_F(RunJournalTest, ACopyTheOutboxRefusedLeavesItsRowsUnsentAndDiscardEndsTheRun)
{
    m_journal->handing({1});
    m_journal->notQueued({1}, u"disk full"_s);
    m_journal->ended(u"disk full"_s);
    // A snapshot: what the journal writes later shows only in a new read().
    runs::Run run = read();
    EXPECT_EQ(run.rows.first().state, RowState::NotSent);
    EXPECT_EQ(run.rows.first().reply, u"disk full"_s);
    EXPECT_EQ(run.lastEnd, u"disk full"_s);
    // After this the run counts as finished although all four rows are still unsent.
    m_journal->discarded();
    EXPECT_FALSE(read().unfinished());
}

TEST_F(RunJournalTest, ResultsShowTheFailedRowsAndSaveThemAsCsv)
{
    m_journal->handing({1, 2});
    m_journal->queued({1, 2}, u"<m1>"_s);
    // The quotes and the comma in this reply make the CSV quote the field.
    m_journal->outcome(outcome(Kind::Delivered, u"<m1>"_s, {{u"b@example.org"_s, u"550 \"no\", really"_s}}));
    runs::RunResultsModel model;
    model.setRun(read());
    EXPECT_EQ(model.rowCount(), 4);
    model.setOnlyFailed(true);
    // These are row numbers of the run, from 1; row 1 was delivered and drops out.
    EXPECT_EQ(model.shownRows(), (QList<int>{2, 3, 4}));   // refused and never sent
    // The CSV follows the filter: the first line after the header is row 2, not row 1.
    const QList<QByteArray> lines = model.toCsv().split('\n');
    EXPECT_EQ(lines.at(0), "Address,State,Server reply,Time,Cc,Attachments\r");
    // Quotes inside the quoted field are doubled, and the address keeps the capital B given at
    // creation, not the spelling in the refusal.
    EXPECT_TRUE(lines.at(1).startsWith("B@example.org,refused,\"550 \"\"no\"\", really\","))
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith("c@example.org,not sent,,")) << lines.at(2).toStdString();
}

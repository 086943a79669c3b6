#include "../host/ScriptedTransport.h"
#include "EnglishTexts.h"
#include "QtPrinters.h"
#include "host/Error.h"
#include "host/local/DeliveryService.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/MimeMessage.h"
#include "host/local/Sqlite.h"
#include "runs/RunResultsModel.h"
#include "runs/RunTexts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using host::RowState;
using host::local::RunDatabase;
using Kind = host::DeliveryOutcome::Kind;
using Status = host::local::SubmitResult::Status;

namespace {

host::DeliveryOutcome outcome(Kind kind, const QString &file, QList<host::RecipientReply> refused = {},
                              QStringList delivered = {})
{
    host::DeliveryOutcome outcome;
    outcome.kind = kind;
    outcome.id = file;
    outcome.reply = u"250 ok"_s;
    outcome.refused = std::move(refused);
    outcome.delivered = std::move(delivered);
    return outcome;
}

// A real store in a temporary folder with a run of four rows.
class RunStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        open();
        auto created = runs().createRun(
            u"News"_s, {u"a@example.org"_s, u"B@example.org"_s, u"c@example.org"_s, u"d@example.org"_s},
            {{u"mode"_s, u"bcc"_s}});
        ASSERT_TRUE(created.ok()) << created.error().toStdString();
        m_run = created.value();
    }

    void TearDown() override { expectCountsAgree(); }

    void open()
    {
        m_store.reset();
        auto opened = host::local::LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
    }

    RunDatabase &runs() { return m_store->runs(); }

    QList<host::RunRow> rows(const QString &runId = {})
    {
        return runs().rows(runId.isEmpty() ? m_run.id : runId, host::RowFilter::All, 0, 100000);
    }

    QList<RowState> states()
    {
        QList<RowState> states;
        for (const host::RunRow &row : rows())
            states.append(row.state);
        return states;
    }

    // The counts a window reads are kept apart from the rows: they must say what the rows say.
    void expectCountsAgree()
    {
        if (!m_store)
            return;
        for (const host::RunSummary &run : runs().runs()) {
            host::RunCounts counted;
            for (const host::RunRow &row : rows(run.id)) {
                ++counted.rows;
                switch (row.state) {
                case RowState::NotSent: ++counted.notSent; break;
                case RowState::Queued:
                case RowState::Deferred: ++counted.waiting; break;
                case RowState::Delivered: ++counted.delivered; break;
                case RowState::Refused: ++counted.refused; break;
                case RowState::Handing:
                case RowState::InDoubt:
                case RowState::Discarded: ++counted.inDoubt; break;
                case RowState::Bounced: ++counted.bounced; break;
                case RowState::Unsubscribed: ++counted.unsubscribed; break;
                case RowState::Complained: ++counted.complained; break;
                case RowState::Suppressed: ++counted.suppressed; break;
                }
            }
            const host::RunCounts kept = runs().counts(run.id);
            EXPECT_EQ(std::tie(kept.rows, kept.notSent, kept.waiting, kept.delivered, kept.refused, kept.inDoubt,
                               kept.bounced, kept.unsubscribed, kept.complained, kept.suppressed),
                      std::tie(counted.rows, counted.notSent, counted.waiting, counted.delivered, counted.refused,
                               counted.inDoubt, counted.bounced, counted.unsubscribed, counted.complained,
                               counted.suppressed))
                << run.id.toStdString();
        }
    }

    // A copy of the run to these recipients.
    host::local::MimeMessage copyTo(const QStringList &recipients) const
    {
        host::local::MimeMessage message;
        message.setSubject(u"News"_s);
        message.setFrom(u"Me"_s, u"me@example.org"_s);
        message.setPlainBody(u"Hello"_s);
        message.setAddresses(host::local::AddressField::Bcc, recipients.join(u", "_s));
        message.setHeader(host::local::runHeader, m_run.id);
        message.renewIdentity();
        return message;
    }

    // A copy of the run's rows queued through the real Outbox; returns its file name.
    QString queueCopy(const QList<int> &rows, const QStringList &recipients)
    {
        const QStringList before = QDir(outboxPath(u"new"_s)).entryList(QDir::Files);
        EXPECT_TRUE(m_store->outbox().enqueue(copyTo(recipients), rows).ok());
        const QStringList after = QDir(outboxPath(u"new"_s)).entryList(QDir::Files);
        for (const QString &name : after) {
            if (!before.contains(name))
                return name;
        }
        return {};
    }

    QString outboxPath(const QString &sub) const { return m_store->outbox().path() + u'/' + sub; }

    QList<host::DeliveryOutcome> deliver(ScriptedTransport &transport)
    {
        QList<host::DeliveryOutcome> outcomes;
        host::local::DeliveryLane lane(m_store->outbox(), transport, nullptr);
        for (;;) {
            const auto step = lane.next(QDateTime::currentDateTimeUtc());
            if (step.kind != host::local::DeliveryStep::Kind::Done)
                return outcomes;
            outcomes.append(step.outcome);
        }
    }

    QTemporaryDir m_dir;
    std::unique_ptr<host::local::LocalStore> m_store;
    host::RunSummary m_run;
};

}   // namespace

TEST_F(RunStoreTest, ANewRunHasEveryRowUnsentAndIsUnfinished)
{
    const auto run = runs().run(m_run.id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->subject, u"News"_s);
    EXPECT_EQ(runs().request(m_run.id).value(u"mode"_s).toString(), u"bcc"_s);
    EXPECT_EQ(run->counts.notSent, 4);
    EXPECT_TRUE(run->unfinished());
    EXPECT_EQ(runs().runs().size(), 1);
    EXPECT_EQ(runs().rowsToContinue(m_run.id, false), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(runs().rowsToContinue(m_run.id, false, 2), (QList<int>{1, 2}));
}

// A run written a batch at a time: rows numbered on across batches with their values kept,
// repeats (any letter case) found against every earlier batch, left out when asked, suppressed
// addresses marked once all rows are in, and the rows to send paged in order.
TEST_F(RunStoreTest, ARunWrittenInBatchesKeepsItsValuesAndFindsRepeatsAcrossBatches)
{
    const auto made = runs().beginRun(u"Long"_s, {{u"headers"_s, QJsonArray{u"EMail"_s, u"Name"_s}}});
    ASSERT_TRUE(made.ok()) << made.error().toStdString();
    const QString id = made->id;
    EXPECT_EQ(runs().addRows(id, {{u"x@example.org"_s, u"X"_s}, {u"y@example.org"_s, u"Y"_s}}, false), QList<int>{});
    EXPECT_EQ(runs().addRows(id, {{u"z@example.org"_s, u"Z, \"zed\""_s}, {u"X@Example.org"_s, u"X2"_s}}, false),
              QList<int>{1});
    EXPECT_EQ(runs().counts(id).rows, 4);
    EXPECT_EQ(runs().rowValues(id, {4, 3, 1}),
              (QList<QStringList>{
                  {u"X@Example.org"_s, u"X2"_s}, {u"z@example.org"_s, u"Z, \"zed\""_s}, {u"x@example.org"_s, u"X"_s}}));
    EXPECT_TRUE(runs().request(id).value(u"rows"_s).toArray().isEmpty());

    const auto once = runs().beginRun(u"Once"_s, {});
    ASSERT_TRUE(once.ok());
    EXPECT_EQ(runs().addRows(once->id, {{u"x@example.org"_s}, {u"y@example.org"_s}}, true), QList<int>{});
    EXPECT_EQ(runs().addRows(once->id, {{u"Y@example.org"_s}, {u"w@example.org"_s}}, true), QList<int>{0});
    EXPECT_EQ(runs().counts(once->id).rows, 3);
    EXPECT_EQ(runs().rowValues(once->id, {3}), QList<QStringList>{{u"w@example.org"_s}});

    EXPECT_TRUE(runs().run(id)->discarded);   // not one to continue before it is finished
    ASSERT_EQ(runs().suppress({{u"Y@EXAMPLE.ORG"_s, host::SuppressionReason::ByHand, {}, {}, {}}}), 1);
    EXPECT_EQ(runs().finishRun(id), 1);
    EXPECT_FALSE(runs().run(id)->discarded);
    EXPECT_EQ(runs().countToSend(id, false), 3);
    EXPECT_EQ(runs().rowsToSend(id, false, 0, 2), (QList<int>{1, 3}));
    EXPECT_EQ(runs().rowsToSend(id, false, 3, 2), QList<int>{4});
    // Rows of a run whose request holds its list give their address alone.
    EXPECT_EQ(runs().rowValues(m_run.id, {2}), QList<QStringList>{{u"B@example.org"_s}});
}

// One pack of rows 1-2 and one of rows 3-4, with every kind of outcome a pack can have.
struct OutcomeCase {
    const char *name;
    QList<host::DeliveryOutcome> outcomes;   // for the copy f2 (rows 3 and 4)
    RowState row3;
    RowState row4;
    friend void PrintTo(const OutcomeCase &c, std::ostream *os) { *os << c.name; }
};

class Outcomes : public RunStoreTest, public testing::WithParamInterface<OutcomeCase>
{};

TEST_P(Outcomes, SettleTheRowsOfTheirCopyOnly)
{
    runs().queued(m_run.id, {1, 2}, u"f1"_s, u"<m1>"_s);
    runs().queued(m_run.id, {3, 4}, u"f2"_s, u"<m2>"_s);
    for (const host::DeliveryOutcome &outcome : GetParam().outcomes)
        runs().outcome(outcome);
    EXPECT_EQ(states(), (QList<RowState>{RowState::Queued, RowState::Queued, GetParam().row3, GetParam().row4}));
    EXPECT_FALSE(runs().run(m_run.id)->unfinished());   // every row has a copy
    EXPECT_EQ(rows().at(2).messageId, u"<m2>"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Values(
        OutcomeCase{"delivered", {outcome(Kind::Delivered, u"f2"_s)}, RowState::Delivered, RowState::Delivered},
        OutcomeCase{"one_recipient_refused_in_any_letter_case",
                    {outcome(Kind::Delivered, u"f2"_s, {{u"D@EXAMPLE.ORG"_s, u"550 no such user"_s}})},
                    RowState::Delivered,
                    RowState::Refused},
        OutcomeCase{"deferred_after_one_was_taken",
                    {outcome(Kind::Deferred, u"f2"_s, {}, {u"c@example.org"_s})},
                    RowState::Delivered,
                    RowState::Deferred},
        OutcomeCase{"refused_later_keeps_the_one_taken",
                    {outcome(Kind::Deferred, u"f2"_s, {}, {u"c@example.org"_s}), outcome(Kind::Refused, u"f2"_s)},
                    RowState::Delivered,
                    RowState::Refused},
        OutcomeCase{"in_doubt", {outcome(Kind::InDoubt, u"f2"_s)}, RowState::InDoubt, RowState::InDoubt},
        OutcomeCase{"another_copy", {outcome(Kind::Delivered, u"f9"_s)}, RowState::Queued, RowState::Queued}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunStoreTest, ACopyTheOutboxRefusedLeavesItsRowsUnsentAndDiscardEndsTheRun)
{
    runs().queued(m_run.id, {1}, u"f1"_s, u"<m1>"_s);
    runs().notQueued(m_run.id, {1}, u"disk full"_s);
    runs().ended(m_run.id, u"disk full"_s);
    EXPECT_EQ(rows().first().state, RowState::NotSent);
    EXPECT_EQ(rows().first().reply, u"disk full"_s);
    EXPECT_EQ(runs().run(m_run.id)->lastEnd, u"disk full"_s);
    runs().discardRun(m_run.id);
    EXPECT_FALSE(runs().run(m_run.id)->unfinished());
}

// What a kill leaves between a file's move and its record is settled at the next start from
// where the file lies: never "waiting" for good, never unsent when a copy exists.
struct FoundCase {
    const char *name;
    bool queuedRecorded;   // the kill came after the queued record
    RunDatabase::Found found;
    RowState state;
    friend void PrintTo(const FoundCase &c, std::ostream *os) { *os << c.name; }
};

class Reconcile : public RunStoreTest, public testing::WithParamInterface<FoundCase>
{};

TEST_P(Reconcile, SettlesEachRowFromWhereItsCopyLies)
{
    if (GetParam().queuedRecorded)
        runs().queued(m_run.id, {1}, u"f1"_s, u"<m1>"_s);
    else   // as a program that recorded the hand-over before writing the copy leaves it
        runs().handing(m_run.id, {1}, u"f1"_s, u"<m1>"_s);
    runs().reconcile([](const QString &) { return GetParam().found; });
    EXPECT_EQ(rows().first().state, GetParam().state);
    EXPECT_EQ(rows().at(1).state, RowState::NotSent);   // no copy was made for it
}

INSTANTIATE_TEST_SUITE_P(
    Table, Reconcile,
    testing::Values(FoundCase{"handed_never_written", false, RunDatabase::Found::Gone, RowState::NotSent},
                    FoundCase{"handed_and_written", false, RunDatabase::Found::Waiting, RowState::Queued},
                    FoundCase{"waiting", true, RunDatabase::Found::Waiting, RowState::Queued},
                    FoundCase{"filed_as_sent", true, RunDatabase::Found::Gone, RowState::Delivered},
                    FoundCase{"filed_as_refused", true, RunDatabase::Found::Failed, RowState::Refused},
                    FoundCase{"set_aside_in_doubt", true, RunDatabase::Found::InDoubt, RowState::InDoubt}),
    [](const auto &info) { return std::string(info.param.name); });

// The store records what the Outbox does with a run's copy, without the sender or a window:
// the hand-over with its Message-ID, the delivery, a refusal per recipient.
TEST_F(RunStoreTest, TheOutboxRecordsHandOverAndEveryOutcome)
{
    const QString first = queueCopy({1, 2}, {u"a@example.org"_s, u"B@example.org"_s});
    const QString second = queueCopy({3}, {u"c@example.org"_s});
    EXPECT_EQ(states(), (QList<RowState>{RowState::Queued, RowState::Queued, RowState::Queued, RowState::NotSent}));
    EXPECT_FALSE(rows().first().messageId.isEmpty());

    ScriptedTransport transport;
    host::local::SubmitResult partly(Status::Accepted, u"250 ok"_s);
    partly.refused = {{u"b@example.org"_s, u"550 no such user"_s}};
    transport.script = {partly, {Status::PermanentFailure, u"554 rejected"_s}};
    ASSERT_EQ(deliver(transport).size(), 2);
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Delivered, RowState::Refused, RowState::Refused, RowState::NotSent}));
    EXPECT_EQ(rows().at(1).reply, u"550 no such user"_s);
    EXPECT_EQ(rows().at(2).reply, u"554 rejected"_s);
    Q_UNUSED(first);
    Q_UNUSED(second);
}

// A copy left in flight by a kill is in doubt in the Outbox and in its run; sending it again
// and discarding one are recorded too, and Continue with the in-doubt rows never takes a
// delivered row.
TEST_F(RunStoreTest, InDoubtAtStartSentAgainAndDiscardedAreRecordedInTheRun)
{
    const QString first = queueCopy({1}, {u"a@example.org"_s});
    const QString second = queueCopy({2}, {u"b@example.org"_s});
    const QString third = queueCopy({3}, {u"c@example.org"_s});
    {
        // The lane ends with the program, before the store is opened again.
        ScriptedTransport transport;
        transport.script = {{Status::Accepted, u"250 ok"_s}};
        host::local::DeliveryLane lane(m_store->outbox(), transport, nullptr);
        ASSERT_EQ(lane.next(QDateTime::currentDateTimeUtc()).kind, host::local::DeliveryStep::Kind::Done);
    }
    // The kill: the other two in flight.
    for (const QString &name : {second, third})
        ASSERT_TRUE(QFile::rename(outboxPath(u"new/"_s + name), outboxPath(u".inflight/"_s + name)));
    open();
    EXPECT_EQ(m_store->outbox().recoverInFlight(QDateTime::currentDateTimeUtc()), 2);
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Delivered, RowState::InDoubt, RowState::InDoubt, RowState::NotSent}));
    EXPECT_EQ(rows().at(1).reason, host::RowReason::StoppedInFlight);
    EXPECT_EQ(runs().rowsToContinue(m_run.id, true), (QList<int>{2, 3, 4}));

    ASSERT_TRUE(m_store->outbox().resend(second).ok());
    ASSERT_TRUE(m_store->outbox().discard(third).ok());
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Delivered, RowState::Queued, RowState::Discarded, RowState::NotSent}));
    EXPECT_EQ(rows().at(1).reason, host::RowReason::SentAgainByUser);
    EXPECT_EQ(runs().rowsToContinue(m_run.id, true), (QList<int>{4}));
    Q_UNUSED(first);
}

// A message filed as sent with refused recipients noted, killed before its in-flight copy was
// removed: one place only at the next start, and its rows are not in doubt.
TEST_F(RunStoreTest, ACopyFiledAsSentBeforeAKillIsNotInDoubtAfterIt)
{
    const QString name = queueCopy({1}, {u"a@example.org"_s});
    ASSERT_TRUE(QFile::rename(outboxPath(u"new/"_s + name), outboxPath(u".inflight/"_s + name)));
    QDir().mkpath(m_store->root() + u"/Sent Items/cur"_s);
    ASSERT_TRUE(
        QFile::copy(outboxPath(u".inflight/"_s + name), m_store->root() + u"/Sent Items/cur/"_s + name + u":2,S"_s));
    open();
    EXPECT_EQ(m_store->outbox().recoverInFlight(QDateTime::currentDateTimeUtc()), 0);
    EXPECT_TRUE(QDir(outboxPath(u".inflight"_s)).isEmpty());
    EXPECT_TRUE(m_store->outbox().inDoubt().isEmpty());
    EXPECT_EQ(rows().first().state, RowState::Delivered);
}

// A kill after a copy was recorded as queued and before it entered the Outbox leaves it whole in
// tmp/: the next start moves it in and it is sent once. A file in tmp/ whose rows were never
// recorded (killed while writing it, or before its record) is removed.
TEST_F(RunStoreTest, ACopyRecordedAsQueuedThatAKillLeftInTmpIsSentOnceAfterTheNextStart)
{
    const QString name = queueCopy({1}, {u"a@example.org"_s});
    ASSERT_TRUE(QFile::rename(outboxPath(u"new/"_s + name), outboxPath(u"tmp/"_s + name)));
    QFile half(outboxPath(u"tmp/half"_s));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly) && half.write("From: Me <me@exa") > 0);
    half.close();
    open();
    QStringList problems;
    EXPECT_EQ(m_store->outbox().recoverInFlight(QDateTime::currentDateTimeUtc(), &problems), 0);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(outboxPath(u"tmp"_s)).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(m_store->outbox().waiting().size(), 1);
    EXPECT_EQ(rows().first().state, RowState::Queued);

    ScriptedTransport transport;
    transport.script = {{Status::Accepted, u"250 ok"_s}};
    ASSERT_EQ(deliver(transport).size(), 1);
    EXPECT_EQ(transport.submitted.size(), 1);
    EXPECT_EQ(rows().first().state, RowState::Delivered);
    EXPECT_EQ(rows().at(1).state, RowState::NotSent);
}

// While a delivery lane is open a copy is recorded after enqueue() returned: one whose record
// the database refuses gets no copy (nothing in the Outbox or in tmp/, its row not sent), the
// next enqueue() says why, and the copy recorded beside it goes out.
TEST_F(RunStoreTest, ACopyWhoseRecordFailsBehindAnOpenLaneGetsNoCopyAndTheNextQueueingSaysWhy)
{
    {   // the database refuses any change to the row of this one address
        host::local::sqlite::Connection db(RunDatabase::path(m_store->root()), true, false);
        db.exec("CREATE TRIGGER poison BEFORE UPDATE ON rows WHEN old.address = 'c@example.org' "
                "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    }
    ScriptedTransport transport;
    transport.script = {{Status::Accepted, u"250 ok"_s}};
    host::local::DeliveryLane lane(m_store->outbox(), transport, nullptr);
    EXPECT_TRUE(m_store->outbox().enqueue(copyTo({u"a@example.org"_s}), {1}).ok());
    EXPECT_TRUE(m_store->outbox().enqueue(copyTo({u"c@example.org"_s}), {3}).ok());
    EXPECT_EQ(states(), (QList<RowState>{RowState::NotSent, RowState::NotSent, RowState::NotSent, RowState::NotSent}));

    const auto now = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(lane.next(now).kind, host::local::DeliveryStep::Kind::Done);
    EXPECT_EQ(lane.next(now).kind, host::local::DeliveryStep::Kind::Nothing);
    const auto told = m_store->outbox().enqueue(copyTo({u"B@example.org"_s}), {2});
    ASSERT_FALSE(told.ok());
    EXPECT_TRUE(told.error().contains(u"refused by the test"_s)) << told.error().toStdString();
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Delivered, RowState::NotSent, RowState::NotSent, RowState::NotSent}));
    EXPECT_EQ(transport.submitted.size(), 1);
    EXPECT_TRUE(QDir(outboxPath(u"tmp"_s)).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(outboxPath(u"new"_s)).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(m_store->outbox().waitingCount(), 0);
}

TEST_F(RunStoreTest, ResultsPageThroughTheFailedRowsAndSaveThemAsCsv)
{
    runs().queued(m_run.id, {1, 2}, u"f1"_s, u"<m1>"_s);
    runs().outcome(outcome(Kind::Delivered, u"f1"_s, {{u"b@example.org"_s, u"550 \"no\", really"_s}}));
    runs::RunResultsModel model(runs(), m_run.id);
    EXPECT_EQ(model.rowCount(), 4);
    model.setOnlyFailed(true);
    EXPECT_EQ(model.rowCount(), 3);   // refused and never sent
    EXPECT_EQ(model.failedRows(), (QList<int>{2, 3, 4}));
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    ASSERT_TRUE(model.writeCsv(csv));
    const QList<QByteArray> lines = csv.data().split('\n');
    EXPECT_EQ(lines.at(0), "Address,State,Server reply,Time,Cc,Attachments\r");
    EXPECT_TRUE(lines.at(1).startsWith("B@example.org,refused,\"550 \"\"no\"\", really\","))
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).startsWith("c@example.org,not sent,,")) << lines.at(2).toStdString();
}

// A run of many rows: the model shows any row without reading the others first, and a refresh
// after a delivery event changes what is shown.
TEST_F(RunStoreTest, ResultsOfALargeRunFetchTheRowsShown)
{
    QStringList addresses;
    for (int i = 1; i <= 1000; ++i)
        addresses.append(u"r%1@example.org"_s.arg(i));
    const host::RunSummary big = runs().createRun(u"Big"_s, addresses, {}).value();
    for (int row = 1; row <= 1000; row += 2) {   // every odd row delivered
        const QString file = u"f%1"_s.arg(row);
        runs().queued(big.id, {row}, file, u"<%1>"_s.arg(row));
        runs().outcome(outcome(Kind::Delivered, file));
    }
    runs::RunResultsModel model(runs(), big.id);
    EXPECT_EQ(model.data(model.index(999, 0)).toString(), u"r1000@example.org"_s);
    model.setOnlyFailed(true);
    ASSERT_EQ(model.rowCount(), 500);
    EXPECT_EQ(model.data(model.index(399, 0)).toString(), u"r800@example.org"_s);

    runs().queued(big.id, {800}, u"g"_s, u"<g>"_s);
    model.refresh();
    EXPECT_EQ(model.rowCount(), 499);
    EXPECT_EQ(model.data(model.index(399, 0)).toString(), u"r802@example.org"_s);
}

// Records from several threads at once share transactions; a record the database refuses fails
// for its own caller only, and every other record of the same moment is kept.
TEST(RunRecorder, ConcurrentRecordsAreAllKeptAndAFaultStaysWithItsRecord)
{
    QTemporaryDir dir;
    auto opened = host::local::LocalStore::open(dir.filePath(u"store"_s));
    ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    RunDatabase &runs = opened.value()->runs();
    constexpr int threads = 4;
    constexpr int perThread = 200;
    QStringList addresses;
    for (int i = 1; i <= threads * perThread; ++i)
        addresses.append(i == 77 ? u"poison@example.org"_s : u"r%1@example.org"_s.arg(i));
    const host::RunSummary run = runs.createRun(u"Many"_s, addresses, {}).value();
    {   // the database refuses any change to the row of this one address
        host::local::sqlite::Connection db(RunDatabase::path(opened.value()->root()), true, false);
        db.exec("CREATE TRIGGER poison BEFORE UPDATE ON rows WHEN old.address = 'poison@example.org' "
                "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    }
    std::atomic<int> faults = 0;
    std::vector<std::thread> recorders;
    for (int t = 0; t < threads; ++t) {
        recorders.emplace_back([&, t] {
            for (int row = t * perThread + 1; row <= (t + 1) * perThread; ++row) {
                const QString file = u"f%1"_s.arg(row);
                try {
                    runs.queued(run.id, {row}, file, u"<%1>"_s.arg(row));
                    runs.outcome(outcome(row % 5 == 0 ? Kind::Refused : Kind::Delivered, file));
                } catch (const mm::Error &error) {
                    EXPECT_TRUE(error.description().contains(u"refused by the test"_s)) << row;
                    ++faults;
                }
            }
        });
    }
    for (std::thread &recorder : recorders)
        recorder.join();
    EXPECT_EQ(faults, 1);
    const QList<host::RunRow> all = runs.rows(run.id, host::RowFilter::All, 0, threads * perThread);
    ASSERT_EQ(all.size(), threads * perThread);
    for (const host::RunRow &row : all) {
        const RowState expected = row.number == 77 ? RowState::NotSent
            : row.number % 5 == 0                  ? RowState::Refused
                                                   : RowState::Delivered;
        EXPECT_EQ(row.state, expected) << row.number;
    }
    const host::RunCounts counts = runs.counts(run.id);
    EXPECT_EQ(counts.refused, threads * perThread / 5);
    EXPECT_EQ(counts.delivered, threads * perThread - threads * perThread / 5 - 1);
    EXPECT_EQ(counts.notSent, 1);
}

// What the inbox says about rows: each row keeps the weightiest news, the suppression list
// fills as the reasons say, and recording the same message again changes nothing.
TEST_F(RunStoreTest, RepliesFromTheInboxChangeTheRowsAndFillTheSuppressionList)
{
    using Event = inbox::RowEvent;
    for (int row = 1; row <= 4; ++row) {
        const QString file = u"f%1"_s.arg(row);
        runs().queued(m_run.id, {row}, file, u"m%1@corvane.test"_s.arg(row));
        runs().outcome(outcome(Kind::Delivered, file));
    }
    const auto copyRow = [&](int row) { return *runs().row(m_run.id, row); };
    const QList<Event> events{
        {Event::Kind::HardBounce, copyRow(1), u"5.1.1"_s, u"user unknown"_s},
        {Event::Kind::SoftBounce, copyRow(2), u"4.2.2"_s, u"mailbox full"_s},
        {Event::Kind::Unsubscribed, copyRow(3), {}, {}},
        {Event::Kind::HardBounce, copyRow(3), u"5.1.1"_s, u"late"_s},   // an unsubscribed row stays so
        {Event::Kind::HardBounce, copyRow(4), u"5.1.1"_s, u"gone"_s},
        {Event::Kind::Complained, copyRow(4), {}, {}},   // a complaint outweighs the bounce
    };
    runs().record(events);
    runs().record(events);   // the same message read again
    EXPECT_EQ(states(),
              (QList<RowState>{RowState::Bounced, RowState::Bounced, RowState::Unsubscribed, RowState::Complained}));
    EXPECT_EQ(rows().at(0).reason, host::RowReason::HardBounce);
    EXPECT_EQ(rows().at(0).reply, u"5.1.1 user unknown"_s);
    EXPECT_EQ(rows().at(1).reason, host::RowReason::SoftBounce);
    const host::RunCounts counts = runs().counts(m_run.id);
    EXPECT_EQ(std::tie(counts.delivered, counts.bounced, counts.unsubscribed, counts.complained),
              std::tuple(0, 2, 1, 1));

    // One soft bounce does not suppress the address; the others do, with the run and the words.
    const QList<host::Suppression> listed = runs().suppressions({}, 0, 100);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.at(0).address, u"a@example.org"_s);
    EXPECT_EQ(listed.at(0).reason, host::SuppressionReason::HardBounce);
    EXPECT_EQ(listed.at(0).runId, m_run.id);
    EXPECT_EQ(listed.at(0).words, u"5.1.1 user unknown"_s);
    EXPECT_EQ(listed.at(1).reason, host::SuppressionReason::Unsubscribed);
    EXPECT_EQ(listed.at(2).address, u"d@example.org"_s);
    EXPECT_EQ(listed.at(2).reason, host::SuppressionReason::HardBounce);   // the first reason stays
}

// Soft bounces suppress an address once copies of that many rows bounced, each counted once.
TEST_F(RunStoreTest, RepeatedSoftBouncesSuppressAnAddressAtTheLimit)
{
    using Event = inbox::RowEvent;
    QList<host::RunSummary> more;
    for (int i = 0; i < 3; ++i)
        more.append(runs().createRun(u"Again"_s, {u"b@example.org"_s}, {}).value());
    const auto softBounce = [&](const QString &runId) {
        runs().queued(runId, {1}, runId + u"f"_s, runId + u"@corvane.test"_s);
        const Event event{Event::Kind::SoftBounce, *runs().row(runId, 1), u"4.2.2"_s, u"full"_s};
        runs().record({event});
        runs().record({event});
    };
    softBounce(more.at(0).id);
    softBounce(more.at(1).id);
    EXPECT_EQ(runs().suppressionCount({}), 0);
    softBounce(more.at(2).id);
    const QList<host::Suppression> listed = runs().suppressedAmong({u"B@EXAMPLE.ORG"_s});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().reason, host::SuppressionReason::SoftBounces);
    EXPECT_EQ(listed.first().runId, more.at(2).id);

    // Taken off the list, the address starts again from no soft bounce.
    EXPECT_TRUE(runs().unsuppress(u"b@EXAMPLE.org"_s));
    EXPECT_FALSE(runs().unsuppress(u"b@example.org"_s));
    softBounce(runs().createRun(u"Once more"_s, {u"b@example.org"_s}, {}).value().id);
    EXPECT_EQ(runs().suppressionCount({}), 0);
}

// A new run leaves suppressed addresses out (any letter case): they are "suppressed" with what
// put them on the list, are not counted as not sent, and Continue never sends them.
TEST_F(RunStoreTest, SuppressedAddressesAreLeftOutOfEveryRun)
{
    EXPECT_EQ(runs().suppress({{u"C@Example.org"_s, host::SuppressionReason::Unsubscribed, {}, {}, u"asked"_s},
                               {u"x@example.org"_s, host::SuppressionReason::ByHand, {}, {}, {}},
                               {u"c@example.org"_s, host::SuppressionReason::ByHand, {}, {}, {}}}),
              2);   // once per address
    const QStringList addresses{u"a@example.org"_s, u"c@EXAMPLE.org"_s, u"b@example.org"_s, u"c@example.org"_s};
    const QList<host::Suppression> among = runs().suppressedAmong(addresses);
    ASSERT_EQ(among.size(), 1);
    EXPECT_EQ(among.first().address, u"C@Example.org"_s);

    const host::RunSummary run = runs().createRun(u"Next"_s, addresses, {}).value();
    EXPECT_EQ(std::tie(run.counts.rows, run.counts.notSent, run.counts.suppressed), std::tuple(4, 2, 2));
    EXPECT_EQ(runs().counts(run.id).suppressed, 2);
    EXPECT_EQ(runs().rowsToContinue(run.id, true), (QList<int>{1, 3}));
    const QList<host::RunRow> made = rows(run.id);
    EXPECT_EQ(made.at(1).state, RowState::Suppressed);
    EXPECT_EQ(made.at(1).reason, host::RowReason::OnSuppressionList);
    EXPECT_EQ(made.at(1).reply, u"asked"_s);

    // Suppressed after the run began: left out when it goes on, the rows with a copy untouched.
    runs().handing(run.id, {1}, u"f1"_s, u"m1@corvane.test"_s);
    runs().suppress({{u"a@example.org"_s, host::SuppressionReason::ByHand, {}, {}, {}},
                     {u"b@example.org"_s, host::SuppressionReason::ByHand, {}, {}, {}}});
    EXPECT_EQ(runs().leaveOutSuppressed(run.id), 1);
    EXPECT_EQ(rows(run.id).at(0).state, RowState::Handing);
    EXPECT_TRUE(runs().rowsToContinue(run.id, false).isEmpty());
    EXPECT_FALSE(runs().run(run.id)->unfinished());
}

TEST_F(RunStoreTest, TheSuppressionListIsSearchedAndPagedByAddress)
{
    QList<host::Suppression> entries;
    for (const QString &address : {u"ann@shop.example"_s, u"bob_x@example.org"_s, u"bobxx@example.org"_s,
                                   u"carl@shop.example"_s, u"100%@example.org"_s})
        entries.append({address, host::SuppressionReason::ByHand, {}, {}, {}});
    ASSERT_EQ(runs().suppress(entries), 5);
    EXPECT_EQ(runs().suppressionCount(u"SHOP"_s), 2);
    const auto addressesOf = [](const QList<host::Suppression> &list) {
        QStringList addresses;
        for (const host::Suppression &entry : list)
            addresses.append(entry.address);
        return addresses;
    };
    // "_" and "%" are searched as they are, not as patterns.
    EXPECT_EQ(addressesOf(runs().suppressions(u"b_x"_s, 0, 10)), QStringList{u"bob_x@example.org"_s});
    EXPECT_EQ(addressesOf(runs().suppressions(u"%"_s, 0, 10)), QStringList{u"100%@example.org"_s});
    EXPECT_EQ(addressesOf(runs().suppressions({}, 1, 2)), (QStringList{u"ann@shop.example"_s, u"bob_x@example.org"_s}));
    EXPECT_TRUE(runs().suppressions({}, 0, 10).first().time.isValid());
}

// The inbox reader finds the copies it is told about: by Message-ID (a BCC pack's rows), the
// newest copy to an address, a run's unsubscribe key; and keeps where each inbox's read stopped.
TEST_F(RunStoreTest, TheStoreAnswersTheInboxReader)
{
    runs().waitFor(runs().handing(m_run.id, {1, 2}, u"f1"_s, u"pack@corvane.test"_s));
    EXPECT_EQ(runs().rowsOfCopy(u"pack@corvane.test"_s),
              (QList<inbox::CopyRow>{{m_run.id, 1, u"a@example.org"_s}, {m_run.id, 2, u"B@example.org"_s}}));
    EXPECT_TRUE(runs().rowsOfCopy(u"other@corvane.test"_s).isEmpty());
    EXPECT_FALSE(runs().lastRowTo(u"c@example.org"_s));   // no copy went to it

    const QByteArray key = "0123456789abcdef0123456789abcdef";
    const QJsonObject request{{u"unsubscribe"_s, QJsonObject{{u"key"_s, QString::fromLatin1(key.toBase64())}}}};
    const host::RunSummary later = runs().createRun(u"Later"_s, {u"b@example.org"_s}, request).value();
    runs().waitFor(runs().handing(later.id, {1}, u"f2"_s, u"later@corvane.test"_s));
    EXPECT_EQ(runs().lastRowTo(u"b@EXAMPLE.org"_s), (inbox::CopyRow{later.id, 1, u"b@example.org"_s}));
    EXPECT_EQ(runs().unsubscribeKey(later.id), key);
    EXPECT_TRUE(runs().unsubscribeKey(m_run.id).isEmpty());
    EXPECT_FALSE(runs().row(later.id, 2));

    inbox::InboxCursor cursor{7, 42, {u"1700000000.M1P2.host"_s}};
    runs().setInboxCursor(u"imap://me@localhost/INBOX"_s, cursor);
    EXPECT_EQ(runs().inboxCursor(u"imap://me@localhost/INBOX"_s), cursor);
    EXPECT_EQ(runs().inboxCursor(u"maildir:/elsewhere"_s), inbox::InboxCursor{});
}

// A database made before the inbox states: its runs get counts for them, so a bounce recorded
// on an old run is counted.
TEST_F(RunStoreTest, RunsOfAnEarlierDatabaseCountTheNewStates)
{
    const QString path = RunDatabase::path(m_store->root());
    m_store.reset();
    {
        host::local::sqlite::Connection db(path, true, false);
        db.exec(
            "DROP TABLE suppressed; DROP TABLE soft_bounces; DROP TABLE inbox_cursor; DROP INDEX rows_by_address;"
            "DROP TABLE folder_index; DELETE FROM counts WHERE state >= 8; ALTER TABLE rows DROP COLUMN list_values;"
            "PRAGMA user_version = 2;");
    }
    open();
    runs().handing(m_run.id, {1}, u"f1"_s, u"m1@corvane.test"_s);
    runs().record({{inbox::RowEvent::Kind::HardBounce, *runs().row(m_run.id, 1), u"5.1.1"_s, {}}});
    EXPECT_EQ(runs().counts(m_run.id).bounced, 1);
}

TEST_F(RunStoreTest, ResultsNameTheNewStatesInTheirCsv)
{
    runs().handing(m_run.id, {1}, u"f1"_s, u"m1@corvane.test"_s);
    runs().record({{inbox::RowEvent::Kind::HardBounce, *runs().row(m_run.id, 1), u"5.1.1"_s, u"unknown"_s}});
    runs().suppress({{u"d@example.org"_s, host::SuppressionReason::ByHand, {}, {}, {}}});
    const host::RunSummary next =
        runs().createRun(u"Next"_s, {u"a@example.org"_s, u"c@example.org"_s, u"d@example.org"_s}, {}).value();
    runs::RunResultsModel model(runs(), next.id);
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    ASSERT_TRUE(model.writeCsv(csv));
    const QList<QByteArray> lines = csv.data().split('\n');
    EXPECT_TRUE(lines.at(1).startsWith("a@example.org,suppressed,")) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(3).startsWith("d@example.org,suppressed,")) << lines.at(3).toStdString();

    runs::RunResultsModel first(runs(), m_run.id);
    first.setOnlyFailed(true);
    EXPECT_EQ(first.rowCount(), 4);   // bounced, and three never sent
    QBuffer firstCsv;
    firstCsv.open(QIODevice::WriteOnly);
    ASSERT_TRUE(first.writeCsv(firstCsv));
    EXPECT_TRUE(firstCsv.data().split('\n').at(1).startsWith("a@example.org,bounced,"));
    EXPECT_EQ(runs::countsText(runs().counts(m_run.id)),
              u"Delivered 0, refused 0, waiting 0, in doubt 0, not sent 3, bounced 1, unsubscribed 0, "
              "reported as spam 0, suppressed 0"_s);
}

// Runs written before the database: read once from their journals when the database is made,
// including a record appended after a line torn by a kill.
TEST(RunImport, OldJournalsAreImportedOnce)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"store"_s);
    const QString folder = root + u"/Runs/20250301-101500-123-1a2b"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile header(folder + u"/run.json"_s);
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    header.write(R"({"id":"20250301-101500-123-1a2b","created":"2025-03-01T10:15:00","subject":"Old",)"
                 R"("addresses":["a@example.org","b@example.org","c@example.org","d@example.org"],)"
                 R"("request":{"mode":"merged"}})");
    header.close();
    QFile journal(folder + u"/journal.jsonl"_s);
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(R"({"s":"handing","rows":[1],"t":"2025-03-01T10:15:01.000"})"
                  "\n"
                  R"({"s":"queued","rows":[1],"id":"<m1>","t":"2025-03-01T10:15:01.100"})"
                  "\n"
                  R"({"s":"delivered","id":"<m1>","reply":"250 ok","delivered":["a@example.org"],"refused":[]})"
                  "\n"
                  R"({"s":"handing","rows":[2],"t":"2025-03-01T10:15:02.000"})"
                  "\n"
                  R"({"s":"queued","rows":[2],"id":"<m)"   // torn by a kill; the next start appended after it
                  R"({"s":"handing","rows":[3],"t":"2025-03-01T10:16:00.000"})"
                  "\n"
                  R"({"s":"queued","rows":[3],"id":"<m3>","t":"2025-03-01T10:16:00.100"})"
                  "\n");
    journal.close();

    {
        auto store = host::local::LocalStore::open(root);
        ASSERT_TRUE(store.ok()) << store.error().toStdString();
        RunDatabase &runs = store.value()->runs();
        ASSERT_EQ(runs.runs().size(), 1);
        const host::RunSummary run = runs.runs().first();
        EXPECT_EQ(run.subject, u"Old"_s);
        EXPECT_EQ(runs.request(run.id).value(u"mode"_s).toString(), u"merged"_s);
        QList<RowState> states;
        for (const host::RunRow &row : runs.rows(run.id, host::RowFilter::All, 0, 10))
            states.append(row.state);
        // Row 2's queued record was torn: its copy may be in the Outbox, so it is in doubt.
        EXPECT_EQ(states,
                  (QList<RowState>{RowState::Delivered, RowState::Handing, RowState::Queued, RowState::NotSent}));
        EXPECT_EQ(runs.counts(run.id).delivered, 1);
        // An outcome of an imported run's copy finds its rows by Message-ID.
        host::DeliveryOutcome late = outcome(Kind::Delivered, u"unknown-file"_s);
        late.runId = run.id;
        late.messageId = u"<m3>"_s;
        runs.outcome(late);
        EXPECT_EQ(runs.counts(run.id).delivered, 2);
    }
    auto again = host::local::LocalStore::open(root);   // imported once: the database is the record now
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value()->runs().runs().size(), 1);
    EXPECT_EQ(again.value()->runs().runs().first().counts.delivered, 2);
}

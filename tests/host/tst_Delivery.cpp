/*
 * Runs mail delivery from the queue to its end state against a test SMTP server, a scripted
 * transport and a clock the tests move. A message is queued in a store in a temporary folder, a
 * DeliveryLane hands it to a transport step by step, and the tests then look both at what the
 * server received and at where the store filed the message. The lane tests run in the calling
 * thread and pass the time in; the service tests have to keep the event loop turning until the
 * DeliveryService is idle.
 */
#include "FakeClock.h"
#include "QtPrinters.h"
#include "ScriptedTransport.h"
#include "SmtpServer.h"
#include "host/local/DeliveryService.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "host/local/SmtpTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace host::local;
using Kind = host::DeliveryOutcome::Kind;
using Status = SubmitResult::Status;

namespace {

// Where a message ended up.
enum class Place { Sent, Failed, Waiting, InDoubt, InFlight, Nowhere };

const char *name(Place place)
{
    // There is no default label, so a compiler can warn when a new Place has no case here; the "?"
    // below serves only values outside the enum.
    switch (place) {
    case Place::Sent: return "Sent";
    case Place::Failed: return "Failed";
    case Place::Waiting: return "Waiting";
    case Place::InDoubt: return "InDoubt";
    case Place::InFlight: return "InFlight";
    case Place::Nowhere: return "Nowhere";
    }
    return "?";
}

// gtest finds this overload through the namespace of Place, so it has to stay in the same
// namespace as the enum for failures to show the name instead of a number.
void PrintTo(Place place, std::ostream *os)
{
    *os << name(place);
}

// A store in a temporary folder with messages queued by subject and recipients.
class DeliveryTest : public testing::Test
{
protected:
    // Opens the store below m_dir, which outlives a single store: calling this again after
    // m_store.reset() opens the same folder with the files left in it, as a restart would. A fatal
    // failure here keeps gtest from running the test body.
    void SetUp() override
    {
        auto opened = LocalStore::open(m_dir.filePath(u"store"_s));
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
        m_store = std::move(opened).value();
    }

    // Asks the current store on each call, so it follows a store that SetUp() has reopened. An
    // object that keeps the reference, such as a lane or a service, must be gone before m_store is
    // reset.
    Outbox &outbox() { return m_store->outbox(); }

    // Puts all recipients into Bcc and derives the body from the subject: "faulty" gives "Hello
    // faulty", the text that the rejectData cases tell the server to refuse. A failed enqueue is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    QString queue(const QString &subject, const QStringList &recipients)
    {
        MimeMessage message;
        message.setSubject(subject);
        message.setFrom(u"Me"_s, u"me@example.org"_s);
        message.setPlainBody(u"Hello %1"_s.arg(subject));
        message.setAddresses(AddressField::Bcc, recipients.join(u", "_s));
        message.renewIdentity();
        EXPECT_TRUE(outbox().enqueue(message).ok());
        return message.messageId();
    }

    // Delivers everything due at `now` in this thread; the outcomes in order.
    QList<host::DeliveryOutcome> deliverAll(Transport &transport, const QDateTime &now, Throttle *throttle = nullptr)
    {
        QList<host::DeliveryOutcome> outcomes;
        // The loop ends at the first step that is not Done, be it nothing due, a throttle or a
        // refused login, and the caller does not learn which. As `now` stays the same for all
        // steps, a message put back for 60 seconds later is not picked up again in this pass.
        DeliveryLane lane(outbox(), transport, throttle);
        for (;;) {
            const DeliveryStep step = lane.next(now);
            if (step.kind != DeliveryStep::Kind::Done)
                return outcomes;
            outcomes.append(step.outcome);
        }
    }

    // Looks a message up by its subject, so subjects must be unique within a test. The order of
    // the search counts: Sent Items and Failed come before Outbox, so an answer of Waiting also
    // shows that no copy was filed in either of them.
    Place placeOf(const QString &subject) const
    {
        const QString root = m_store->root();
        const std::pair<QString, Place> folders[] = {
            {u"Sent Items"_s, Place::Sent}, {u"Failed"_s, Place::Failed}, {u"Outbox"_s, Place::Waiting}};
        for (const auto &[folder, place] : folders) {
            for (const QString &file : maildir::messageFiles(QDir(root).filePath(folder))) {
                if (MimeMessage::readFile(file)->subject() == subject)
                    return place;
            }
        }
        // Messages in doubt are asked from the outbox rather than looked for in a folder, and only
        // once the three folders have no match.
        for (const auto &entry : m_store->outbox().inDoubt()) {
            if (entry.subject == subject)
                return Place::InDoubt;
        }
        // The subject plays no part here: whatever lies in the in-flight folder gives InFlight,
        // also when it belongs to another message.
        return QDir(QDir(root).filePath(u"Outbox/.inflight"_s)).isEmpty() ? Place::Nowhere : Place::InFlight;
    }

    // Returns the first message with this subject in the folder, or nullopt if there is none, so
    // callers assert the result before they read headers from it.
    std::optional<MimeMessage> filed(const QString &folder, const QString &subject) const
    {
        for (const QString &file : maildir::messageFiles(QDir(m_store->root()).filePath(folder))) {
            auto message = MimeMessage::readFile(file);
            if (message->subject() == subject)
                return std::move(message).value();
        }
        return std::nullopt;
    }

    // Declared before m_store so that it is destroyed after it: the folder is removed only once
    // the store is closed.
    QTemporaryDir m_dir;
    std::unique_ptr<LocalStore> m_store;
    // Moves only through advance(), which is why the tests can compare due times exactly.
    FakeClock m_clock;
};

TransportSettings settingsFor(const SmtpServer &server, int timeoutSeconds = 10)
{
    TransportSettings settings;
    settings.url = server.url();
    // One value serves for all time-outs, so a test that wants the client to give up early has a
    // single number to lower.
    settings.timeouts = host::local::TransportTimeouts::uniform(timeoutSeconds);
    return settings;
}

// How often the server received each address, over all messages.
QMap<QString, int> receivedCounts(const SmtpServer &server)
{
    // Holds only addresses that were received at least once. A comparison with an expected map
    // therefore fails on a duplicate, a missing address and an unexpected one alike.
    QMap<QString, int> counts;
    for (const SmtpServer::Message &message : server.messages()) {
        for (const QString &recipient : message.recipients)
            ++counts[recipient];
    }
    return counts;
}

// One fault of the server while three messages go out: "first", "faulty" (to the recipients
// given) and "last". Every case checks what the server received, where "faulty" ended and that
// "last" still went out.
struct FaultCase {
    const char *name;
    // A 2 in closeAtMail, dropAtData, commitThenDrop or dropAfter hits "faulty", because it is the
    // second message queued; "first" and "last" frame it to show that the fault stays with one
    // message.
    SmtpServer::Options options;
    QStringList faultyTo;
    Place faultyPlace;
    QMap<QString, int> received;   // by address, besides first@ and last@ once each
    QStringList refused;           // addresses the outcome lists as refused for good
    // Lowered to 1 for the late reply, so that the client stops waiting before the server answers.
    int timeoutSeconds = 10;
    friend void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }
};

// DeliveryTest is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Fault : public DeliveryTest, public testing::WithParamInterface<FaultCase>
{};

TEST_P(Fault, EndsWhereAMailServerWouldPutItAndTheQueueGoesOn)
{
    const FaultCase &c = GetParam();
    SmtpServer server;
    ASSERT_TRUE(server.start(c.options));
    SmtpTransport transport(settingsFor(server, c.timeoutSeconds));
    queue(u"first"_s, {u"first@example.org"_s});
    queue(u"faulty"_s, c.faultyTo);
    queue(u"last"_s, {u"last@example.org"_s});

    // A single pass at one instant: a message put off is tried once here, which is what the check
    // for one attempt at the end relies on.
    const auto outcomes = deliverAll(transport, m_clock.now());

    EXPECT_EQ(placeOf(u"first"_s), Place::Sent);
    EXPECT_EQ(placeOf(u"faulty"_s), c.faultyPlace);
    EXPECT_EQ(placeOf(u"last"_s), Place::Sent);
    // The two undisturbed addresses are added to the row's own, then the maps are compared whole.
    // For a commit followed by a drop the row holds b1 once, although the message itself ends in
    // doubt.
    QMap<QString, int> expected = c.received;
    expected[u"first@example.org"_s] = 1;
    expected[u"last@example.org"_s] = 1;
    EXPECT_EQ(receivedCounts(server), expected);
    // Gathered over all outcomes of "faulty", since one message can take more than one step. The
    // lists are compared in order, so a row names its refused addresses in the order they are
    // reported.
    QStringList refused;
    for (const auto &outcome : outcomes) {
        if (outcome.subject == u"faulty"_s) {
            for (const auto &reply : outcome.refused)
                refused.append(reply.address);
        }
    }
    EXPECT_EQ(refused, c.refused);
    if (c.faultyPlace == Place::Waiting) {   // tried again after the first back-off step
        const auto waiting = outbox().waiting();
        // Asserted before waiting[0] is read. Only "faulty" can be left, as the other two have
        // just been found in Sent Items.
        ASSERT_EQ(waiting.size(), 1);
        EXPECT_EQ(waiting[0].state.attempts, 1);
        EXPECT_EQ(waiting[0].state.nextAttempt, m_clock.now().addSecs(60));
        EXPECT_FALSE(waiting[0].state.lastReply.isEmpty());
    }
}

// Constructed during static initialization, while gtest evaluates the table below only in
// InitGoogleTest, so the rows see finished strings.
const QString b1 = u"b1@example.org"_s;
const QString b2 = u"b2@example.org"_s;

// The final dot divides the rows: a connection lost before it leaves the message Waiting, one lost
// after it makes it InDoubt whether or not the server kept the message, because the client cannot
// tell. A temporary refusal of b1 leaves the message Waiting while b2 is served once. A permanent
// one gives Sent with b1 listed if b2 got through, and Failed if nobody did. Five recipients
// against a limit of 2 still arrive once each within the one pass.
INSTANTIATE_TEST_SUITE_P(
    Table, Fault,
    testing::Values(
        FaultCase{"code_421_mid_run", {.closeAtMail = 2}, {b1}, Place::Waiting, {}, {}},
        FaultCase{"drop_before_the_final_dot", {.dropAtData = 2}, {b1}, Place::Waiting, {}, {}},
        FaultCase{"drop_after_the_final_dot_committed", {.commitThenDrop = 2}, {b1}, Place::InDoubt, {{b1, 1}}, {}},
        FaultCase{"drop_after_the_final_dot_not_committed", {.dropAfter = 2}, {b1}, Place::InDoubt, {}, {}},
        FaultCase{"late_250_after_the_time_out", {.lateReply = u"2:3"_s}, {b1}, Place::InDoubt, {{b1, 1}}, {}, 1},
        FaultCase{"code_451_on_one_rcpt", {.tempfail = {b1}}, {b1, b2}, Place::Waiting, {{b2, 1}}, {}},
        FaultCase{"code_452_on_one_rcpt",
                  {.rcptReplies = {b1 + u"=452 4.2.2 Mailbox full"_s}},
                  {b1, b2},
                  Place::Waiting,
                  {{b2, 1}},
                  {}},
        FaultCase{"code_550_on_one_rcpt", {.reject = {b1}}, {b1, b2}, Place::Sent, {{b2, 1}}, {b1}},
        FaultCase{"code_550_on_every_rcpt", {.reject = {b1, b2}}, {b1, b2}, Place::Failed, {}, {b1, b2}},
        FaultCase{
            "code_452_after_two_recipients",
            {.maxRecipients = 2},
            {u"p1@example.org"_s, u"p2@example.org"_s, u"p3@example.org"_s, u"p4@example.org"_s, u"p5@example.org"_s},
            Place::Sent,
            {{u"p1@example.org"_s, 1},
             {u"p2@example.org"_s, 1},
             {u"p3@example.org"_s, 1},
             {u"p4@example.org"_s, 1},
             {u"p5@example.org"_s, 1}},
            {}},
        FaultCase{"code_552_after_the_data", {.rejectData = u"Hello faulty"_s}, {b1}, Place::Failed, {}, {b1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, ARecipientRefusedInABccPackIsNamedOnTheSentCopy)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.reject = {b1}}));
    SmtpTransport transport(settingsFor(server));
    queue(u"pack"_s, {b1, b2});
    deliverAll(transport, m_clock.now());
    // One accepted recipient is enough to file the message as sent, so the header on that copy is
    // where the refusal of b1 can be read, as its address, a colon and the server's reply.
    const auto sent = filed(u"Sent Items"_s, u"pack"_s);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->header(refusedHeader).startsWith(b1 + u": 550"_s)) << sent->header(refusedHeader).toStdString();
}

TEST_F(DeliveryTest, ARefusedMessageKeepsTheWholeReplyInFailed)
{
    SmtpServer server;
    // Matches the body that queue() writes for the subject "big", so the refusal comes after the
    // data and not at a recipient.
    ASSERT_TRUE(server.start({.rejectData = u"Hello big"_s}));
    SmtpTransport transport(settingsFor(server));
    queue(u"big"_s, {b1});
    const auto outcomes = deliverAll(transport, m_clock.now());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::Refused);
    const auto failed = filed(u"Failed"_s, u"big"_s);
    ASSERT_TRUE(failed);
    // Compared for equality, so the reply code, the enhanced status code and the text must all be
    // kept.
    EXPECT_EQ(failed->header(failureHeader), u"552 5.3.4 Message refused by test server: too big"_s);
}

// A refused login is the account's fault, not the message's: nothing is filed as failed.
TEST_F(DeliveryTest, AWrongPasswordLeavesTheMessageWaitingUntouched)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.authUser = u"mailer"_s, .authPassword = u"right"_s}));
    TransportSettings settings = settingsFor(server);
    settings.userName = u"mailer"_s;
    // The password is handed over as a callable, not as a string.
    settings.password = [] { return u"wrong"_s; };
    SmtpTransport transport(settings);
    queue(u"one"_s, {b1});

    // Steps the lane directly, because deliverAll() would drop the kind and the reply of a step
    // that is not Done.
    const DeliveryStep step = DeliveryLane(outbox(), transport, nullptr).next(m_clock.now());

    EXPECT_EQ(step.kind, DeliveryStep::Kind::AccountRefused);
    EXPECT_TRUE(step.reply.startsWith(u"535"_s)) << step.reply.toStdString();
    EXPECT_EQ(placeOf(u"one"_s), Place::Waiting);
    // value(0) yields a default entry for an empty list, so the zero means something only together
    // with the Waiting check above it.
    EXPECT_EQ(outbox().waiting().value(0).state.attempts, 0);
    EXPECT_TRUE(server.messages().isEmpty());
}

// After a drop right after the final dot the message is in doubt: a second delivery pass and
// a restart never send it again; only the user's choice does, and then only once.
TEST_F(DeliveryTest, AMessageInDoubtIsSentAgainOnlyByTheUser)
{
    SmtpServer server;
    // The server keeps the message and then drops the connection, so the count of 1 below is the
    // copy already delivered.
    ASSERT_TRUE(server.start({.commitThenDrop = 1}));
    SmtpTransport transport(settingsFor(server));
    queue(u"doubtful"_s, {b1});
    const auto outcomes = deliverAll(transport, m_clock.now());
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes[0].kind, Kind::InDoubt);
    EXPECT_TRUE(outcomes[0].reply.contains(u"No reply after the end of the message"_s));

    // An hour is well beyond the first back-off of 60 seconds: a message that was merely waiting
    // would be due by now and would raise the server's count.
    m_clock.advance(3600);
    deliverAll(transport, m_clock.now());
    EXPECT_EQ(outbox().recoverInFlight(m_clock.now()), 0);
    EXPECT_EQ(server.messages().size(), 1);
    const auto doubtful = outbox().inDoubt();
    ASSERT_EQ(doubtful.size(), 1);
    EXPECT_FALSE(doubtful[0].state.inDoubtReason.isEmpty());

    // The id comes from the in-doubt entry. Resending only makes the message deliverable again;
    // the pass that follows sends it, and the recipient then has two copies.
    ASSERT_TRUE(outbox().resend(doubtful[0].id).ok());
    deliverAll(transport, m_clock.now());
    EXPECT_EQ(server.messages().size(), 2);   // the user chose to send it again
    EXPECT_EQ(placeOf(u"doubtful"_s), Place::Sent);
}

TEST(RetryPolicy, DoublesFromOneMinuteUpToAnHour)
{
    const RetryPolicy policy;
    QList<int> delays;
    // Attempts count from 1, and the delay is 60 seconds doubled for each further attempt: the
    // sixth gives 1920, the seventh would give 3840 and is cut to 3600.
    for (int attempts = 1; attempts <= 9; ++attempts)
        delays.append(policy.delayAfter(attempts));
    EXPECT_EQ(delays, (QList<int>{60, 120, 240, 480, 960, 1920, 3600, 3600, 3600}));
}

// Back-off and giving up, on a clock the test moves: a message that keeps failing is tried
// at 1, 2, 4, ... minutes and goes to Failed with the last reply two days after the first failure.
TEST_F(DeliveryTest, AMessageThatKeepsFailingIsRetriedWithBackOffThenGivenUp)
{
    ScriptedTransport transport;
    // With the delays checked above, tries fall at 0, 60, 180, 420, 900, 1860 and 3780 seconds and
    // hourly from then on. Two days are 172800 seconds, first passed at 3780 + 47 * 3600 = 172980,
    // the 54th try, so 100 scripted failures are enough.
    for (int i = 0; i < 100; ++i)
        transport.script.push_back({Status::TransientFailure, u"451 4.3.0 try later"_s});
    queue(u"stuck"_s, {b1});
    const QDateTime start = m_clock.now();

    QList<qint64> triedAt;
    // The guard ends the loop if the message never leaves Waiting; the checks after it then fail
    // instead of the test hanging.
    for (int guard = 0; guard < 100 && placeOf(u"stuck"_s) == Place::Waiting; ++guard) {
        const QDateTime due = outbox().nextDue();
        ASSERT_TRUE(due.isValid());
        // The first round finds the message due at once, so the clock stays and 0 is recorded. In
        // later rounds the lane must offer nothing before the due time, and the clock then moves
        // exactly onto it.
        if (due > m_clock.now()) {
            EXPECT_EQ(DeliveryLane(outbox(), transport, nullptr).next(m_clock.now()).kind, DeliveryStep::Kind::Nothing);
            m_clock.advance(m_clock.now().secsTo(due));
        }
        triedAt.append(start.secsTo(m_clock.now()));
        deliverAll(transport, m_clock.now());
    }
    ASSERT_GE(triedAt.size(), 4);
    EXPECT_EQ(triedAt.mid(0, 4), (QList<qint64>{0, 60, 180, 420}));
    EXPECT_EQ(placeOf(u"stuck"_s), Place::Failed);
    const auto failed = filed(u"Failed"_s, u"stuck"_s);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->header(failureHeader).endsWith(u"451 4.3.0 try later"_s));
    // Not an exact value, as hourly tries do not fall on the two-day mark itself.
    EXPECT_GE(triedAt.last(), 2 * 24 * 3600);
}

TEST(Throttle, HoldsMessagesOverALimitUntilTheWindowMovesOnAndRemembersAcrossRestarts)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"throttle"_s);
    FakeClock clock;
    const QDateTime start = clock.now();
    {
        // An empty result from acquire() means the message may go and is counted; otherwise it
        // holds the time to wait for. With two per minute, the calls at 0 and 10 seconds pass and
        // the one at 20 is held until 60, when the first leaves the window. The block ends this
        // object before another opens the same file.
        Throttle throttle(file, {.perMinute = 2});
        EXPECT_FALSE(throttle.acquire(clock.now()));
        clock.advance(10);
        EXPECT_FALSE(throttle.acquire(clock.now()));
        clock.advance(10);
        EXPECT_EQ(throttle.acquire(clock.now()), start.addSecs(60));
    }
    Throttle restarted(file, {.perMinute = 2});   // the counts come from the file
    EXPECT_EQ(restarted.acquire(clock.now()), start.addSecs(60));
    // Brings the clock from 20 to 60 seconds, exactly the time given: a message may go at that
    // instant, not only after it.
    clock.advance(40);
    EXPECT_FALSE(restarted.acquire(clock.now()));

    Throttle paced(dir.filePath(u"paced"_s), {.pauseSeconds = 30});
    EXPECT_FALSE(paced.acquire(clock.now()));
    // The pause runs from the last message let through, not from the question: asked after 5
    // seconds, the answer is still 30 seconds after the first call.
    EXPECT_EQ(paced.acquire(clock.now().addSecs(5)), clock.now().addSecs(30));

    Throttle daily(dir.filePath(u"daily"_s), {.perHour = 100, .perDay = 1});
    EXPECT_FALSE(daily.acquire(clock.now()));
    // The hourly limit of 100 is far from reached, so the daily one decides, and its window starts
    // at the first message, not at the hour of asking.
    EXPECT_EQ(daily.acquire(clock.now().addSecs(3600)), clock.now().addSecs(qint64{24} * 3600));
}

TEST_F(DeliveryTest, AThrottledStepLeavesTheMessageWaiting)
{
    ScriptedTransport transport;
    // Three recipients at two per message need two submissions, and one per hour holds back the
    // second. This gives a message that is partly delivered while throttled.
    Throttle throttle(m_dir.filePath(u"throttle"_s), {.perHour = 1, .recipientsPerMessage = 2});
    queue(u"one"_s, {u"r1@example.org"_s, u"r2@example.org"_s, u"r3@example.org"_s});

    DeliveryLane lane(outbox(), transport, &throttle);
    EXPECT_EQ(lane.next(m_clock.now()).kind, DeliveryStep::Kind::Done);
    const DeliveryStep held = lane.next(m_clock.now());
    EXPECT_EQ(held.kind, DeliveryStep::Kind::Throttled);
    // Nothing has moved the clock since the first step, so the window ends a full hour from now.
    EXPECT_EQ(held.until, m_clock.now().addSecs(3600));
    ASSERT_EQ(transport.submitted.size(), 1);
    EXPECT_EQ(transport.submitted[0].envelope.recipients, (QStringList{u"r1@example.org"_s, u"r2@example.org"_s}));

    m_clock.advance(3600);
    deliverAll(transport, m_clock.now(), &throttle);
    ASSERT_EQ(transport.submitted.size(), 2);
    // Only the recipient still open goes out; r1 and r2 must not get the message again. The
    // message counts as Sent once this last part is accepted.
    EXPECT_EQ(transport.submitted[1].envelope.recipients, QStringList{u"r3@example.org"_s});
    EXPECT_EQ(placeOf(u"one"_s), Place::Sent);
}

TEST(Pipelining, IsUsedWhenTheServerOffersItAndNotOtherwise)
{
    for (const bool offered : {true, false}) {
        SmtpServer server;
        ASSERT_TRUE(server.start({.noPipelining = !offered}));
        SmtpTransport transport(settingsFor(server));
        const Envelope envelope{u"me@example.org"_s, {b1, b2}};
        ASSERT_TRUE(transport.submit(envelope, "Subject: x\r\n\r\nbody\r\n").accepted());
        // Read after submit(), as the client learns what a server offers only from its greeting
        // exchange.
        EXPECT_EQ(transport.pipelining(), offered);
        EXPECT_EQ(server.mailModes(), QStringList{offered ? u"pipelined"_s : u"single"_s});
        EXPECT_EQ(server.messages().value(0).recipients, (QStringList{b1, b2}));
    }
}

// The commands of an announced message go out behind the end of the one before; when another
// message comes instead, the announced transaction is reset and never delivered.
TEST(Pipelining, AnAnnouncedMessageThatDoesNotFollowIsNeverDelivered)
{
    SmtpServer server;
    ASSERT_TRUE(server.start());
    SmtpTransport transport(settingsFor(server));
    const Envelope a{u"me@example.org"_s, {u"a@example.org"_s}};
    const Envelope b{u"me@example.org"_s, {u"b@example.org"_s}};
    const Envelope c{u"me@example.org"_s, {u"c@example.org"_s}};

    transport.expectNext(b, "Subject: b\r\n\r\nb\r\n");
    ASSERT_TRUE(transport.submit(a, "Subject: a\r\n\r\na\r\n").accepted());
    // Announces b as the message to follow c. The first announcement was broken by c, while this
    // one is kept by the last submit, so only one connection is lost: a goes over the first, c and
    // b over the second.
    transport.expectNext(b, "Subject: b\r\n\r\nb\r\n");
    ASSERT_TRUE(transport.submit(c, "Subject: c\r\n\r\nc\r\n").accepted());   // b was announced, c came
    ASSERT_TRUE(transport.submit(b, "Subject: b\r\n\r\nb\r\n").accepted());

    const auto received = server.messages();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0].recipients, a.recipients);
    EXPECT_EQ(received[1].recipients, c.recipients);
    EXPECT_EQ(received[2].recipients, b.recipients);
    EXPECT_EQ(server.connectionCount(), 2);   // the announced transaction ended by hanging up
}

// The service in its threads, against the real server.
class ServiceTest : public DeliveryTest
{
protected:
    // Runs the event loop until the service has nothing left to do now, or the time-out.
    bool waitUntilIdle(DeliveryService &service, int timeoutMs = 30000)
    {
        // Polls in slices of at most 20 ms. Events have to be processed here, since signals from
        // the service's threads reach the test through this loop; idle() is asked after each
        // slice, and false means the time ran out.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (service.idle())
                return true;
        }
        return false;
    }
};

TEST_F(ServiceTest, UsesNoMoreConnectionsThanSetAndDeliversEveryMessageOnce)
{
    SmtpServer server;
    ASSERT_TRUE(server.start());
    // Settings without values set no limit, so only the number of connections bounds the speed.
    Throttle unlimited(m_dir.filePath(u"throttle"_s), {});
    DeliveryService service(outbox(), unlimited, m_clock);
    QList<host::DeliveryOutcome> outcomes;
    // With the service as context object the lambda runs in the test's thread, so `outcomes` needs
    // no lock.
    QObject::connect(&service, &DeliveryService::outcome, &service,
                     [&](const host::DeliveryOutcome &o) { outcomes.append(o); });
    // Queued before the service is configured, so that there is work for all three connections
    // from the start.
    for (int i = 1; i <= 40; ++i)
        queue(u"m%1"_s.arg(i), {u"r%1@example.org"_s.arg(i)});
    service.configure({[&server] { return std::make_unique<SmtpTransport>(settingsFor(server)); }, {}, 3});

    ASSERT_TRUE(waitUntilIdle(service));
    // Idle can be reached while outcome signals are still queued for this thread; one more round
    // delivers them before they are counted.
    QCoreApplication::processEvents();

    EXPECT_EQ(outcomes.size(), 40);
    EXPECT_EQ(server.messages().size(), 40);
    for (const int count : receivedCounts(server))
        EXPECT_EQ(count, 1);
    EXPECT_LE(server.maxOpenConnections(), 3);
    EXPECT_EQ(server.connectionCount(), 3);   // each connection stayed open across messages
    EXPECT_EQ(outbox().waitingCount(), 0);
}

// deliverNow() returns at once: a timer of the calling thread keeps ticking while the server
// takes its time over every MAIL FROM.
TEST_F(ServiceTest, TheCallingThreadNeverWaitsForTheServer)
{
    SmtpServer server;
    // Longer than the one-second loop below, so the loop ends while the first MAIL FROM is still
    // unanswered.
    ASSERT_TRUE(server.start({.stallMailSeconds = 1.5}));
    Throttle unlimited(m_dir.filePath(u"throttle"_s), {});
    DeliveryService service(outbox(), unlimited, m_clock);
    service.configure({[&server] { return std::make_unique<SmtpTransport>(settingsFor(server)); }, {}, 1});
    queue(u"slow"_s, {b1});

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    service.deliverNow();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_GE(ticks, 10);                       // 50 would tick if nothing waited; a blocked thread ticks 0 or 1 times
    EXPECT_TRUE(server.messages().isEmpty());   // the server is still answering MAIL FROM
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(server.messages().size(), 1);
}

TEST_F(ServiceTest, ARefusedLoginPausesTheAccountUntilItIsConfiguredAgain)
{
    SmtpServer server;
    ASSERT_TRUE(server.start({.authUser = u"mailer"_s, .authPassword = u"right"_s}));
    Throttle unlimited(m_dir.filePath(u"throttle"_s), {});
    DeliveryService service(outbox(), unlimited, m_clock);
    QStringList refusals;
    QObject::connect(&service, &DeliveryService::accountRefused, &service,
                     [&](const QString &reply) { refusals.append(reply); });
    const auto account = [&server](const QString &password) {
        TransportSettings settings = settingsFor(server);
        settings.userName = u"mailer"_s;
        settings.password = [password] { return password; };
        // The settings are captured by value because the service calls the factory after this
        // lambda has returned. The 2 is the number of connections.
        return DeliverySettings{[settings] { return std::make_unique<SmtpTransport>(settings); }, {}, 2};
    };
    queue(u"one"_s, {b1});
    queue(u"two"_s, {b2});
    service.configure(account(u"wrong"_s));
    // A paused service counts as idle although two messages are waiting; otherwise this would run
    // into the time-out.
    ASSERT_TRUE(waitUntilIdle(service));
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.paused());
    // Not compared with one, as two connections may each have their login refused.
    EXPECT_FALSE(refusals.isEmpty());
    EXPECT_EQ(outbox().waitingCount(), 2);

    // Configuring again is all it takes to lift the pause; neither message is queued a second
    // time.
    service.configure(account(u"right"_s));
    ASSERT_TRUE(waitUntilIdle(service));
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_EQ(placeOf(u"one"_s), Place::Sent);
}

// The sent folder cannot be written (a file stands where its cur/ folder belongs, which holds
// for root too): the copy in hand stays in flight with its state, nothing more is sent, and
// once the store can be written delivery goes on by itself; the next start files the one in
// flight as sent, not in doubt.
TEST_F(ServiceTest, AStoreThatCannotBeWrittenPausesDeliveryUntilItCanRecordAgain)
{
    SmtpServer server;
    ASSERT_TRUE(server.start());
    Throttle unlimited(m_dir.filePath(u"throttle"_s), {});
    // Held by pointer so that the test can end the service before it closes the store.
    auto service = std::make_unique<DeliveryService>(outbox(), unlimited, m_clock);
    QStringList problems;
    int writable = 0;
    QObject::connect(service.get(), &DeliveryService::storeFailed, service.get(),
                     [&](const QString &problem) { problems.append(problem); });
    QObject::connect(service.get(), &DeliveryService::storeWritable, service.get(), [&] { ++writable; });
    const QString cur = m_store->root() + u"/Sent Items/cur"_s;
    // The folder must go first, since a file cannot be created under a name that a folder holds.
    ASSERT_TRUE(QDir(cur).removeRecursively());
    QFile blocker(cur);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (int i = 1; i <= 5; ++i)
        queue(u"m%1"_s.arg(i), {u"r%1@example.org"_s.arg(i)});
    // One connection, so exactly one message is in hand when filing fails.
    service->configure({[&server] { return std::make_unique<SmtpTransport>(settingsFor(server)); }, {}, 1});

    ASSERT_TRUE(waitUntilIdle(*service));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.messages().size(), 1);   // the copy in hand; no other went while nothing could be filed
    ASSERT_EQ(problems.size(), 1);
    EXPECT_FALSE(service->storeFault().isEmpty());
    EXPECT_EQ(QDir(m_store->root() + u"/Outbox/.inflight"_s).entryList(QDir::Files).size(), 1);

    ASSERT_TRUE(QFile::remove(cur));
    ASSERT_TRUE(QDir().mkpath(cur));
    service->deliverNow();   // the user's Send/Receive tries the store at once
    QElapsedTimer timer;
    timer.start();
    // Waits for the signal and not for idle(), which may still be true from the pause before the
    // service has tried the store again.
    while (writable == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(writable, 1);
    ASSERT_TRUE(waitUntilIdle(*service));
    EXPECT_EQ(server.messages().size(), 5);
    for (const int count : receivedCounts(server))
        EXPECT_EQ(count, 1);

    // The order matters: the service works on the outbox, so it goes first, and the old store is
    // closed before SetUp() opens the same folder again.
    service.reset();
    m_store.reset();
    SetUp();   // the next start
    EXPECT_EQ(outbox().recoverInFlight(m_clock.now()), 0);
    // Covers the copy that stayed in flight as well: its saved state shows that it was sent, so it
    // is filed with the others.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(placeOf(u"m%1"_s.arg(i)), Place::Sent) << i;
}

}   // namespace

// Timers, queued signals and processEvents() need a QCoreApplication, so this program brings its
// own main and keeps the object alive until all tests have run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

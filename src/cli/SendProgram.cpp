/*
 * Carries out one command-line invocation: runSend picks a single action from the options, and
 * that action returns the exit status. A new mailing reads the message and the recipients, writes
 * them to the store as a run, checks it and hands it to execute, which queues the rows page by
 * page, waits for their delivery and words the result; continuing a run joins the same path at
 * execute. Actions that deliver mail open a MailingSession, the others just the store or its run
 * database. The Console and the interrupt counter are passed through the sending actions: the
 * first interrupt stops queuing, and a second one stops execute from waiting for what is already
 * queued.
 */
#include "SendProgram.h"

#include "MessageHints.h"
#include "RunList.h"
#include "sending/PreSendCheck.h"
#include "sending/RowCopy.h"
#include "sending/UnsubscribeOffer.h"

#include "contacts/IsValidEmail.h"
#include "host/Error.h"
#include "host/local/LocalMailItem.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "inbox/ListUnsubscribe.h"
#include "runs/RunResultsModel.h"
#include "runs/RunTexts.h"
#include "runs/SuppressionCsv.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

const QString programName = u"corvane-send"_s;

// The dialog's check before a run as it sees the request (placeholders no column fills, empty
// values, repeated addresses, a BCC copy over the account's recipients limit, copies over its
// size limit); the rows are added as they are read.
sending::PlannedRun plannedRun(const std::shared_ptr<host::MailItem> &templ, const sending::SendRequest &request,
                               const SessionSettings &settings)
{
    sending::PlannedRun run;
    run.subject = templ->Subject();
    // The body taken here has to be the one that request.isHTML selects for the copies, or the
    // check would look at a text that is not the one merged.
    run.body = request.isHTML ? templ->HTMLBody() : templ->Body();
    run.list = request.list;
    run.merge = request.mode == sending::SendRequest::Mode::Merged;
    run.perRecipient = request.perRecipient();
    run.packSize = request.packSize;
    run.recipientsPerMessage = settings.throttle.recipientsPerMessage;
    run.extras = request.extras;
    run.assumedCharset = templ->AssumedCharset();
    run.sizeLimit = settings.messageSizeLimit;
    return run;
}

// One line per finding.
QStringList findingLines(const sending::PreSendFindings &findings)
{
    if (findings.isEmpty())
        return {};
    QStringList lines;
    // The findings arrive as one text block. Blank lines are dropped so that each line left over
    // can be printed with its own prefix.
    for (const QString &line : findings.text().split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.trimmed());
    return lines;
}

// Formats with the default locale, so digit grouping follows the user's settings; for text meant
// for people, not for files that programs read.
QString number(qint64 value)
{
    return QLocale().toString(value);
}

// Hours appear from 3600 seconds on: 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so
// "1:02:05", while 125 gives "2:05". The leading part is not padded, the later ones are padded to
// two digits.
QString duration(qint64 seconds)
{
    return seconds >= 3600 ? u"%1:%2:%3"_s.arg(seconds / 3600)
                                 .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
                                 .arg(seconds % 60, 2, 10, QChar(u'0'))
                           : u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// What the send engine and the delivery report, shown as the progress line: rows queued of
// the total, the rate, the time left, what the server took and refused so far. Deliveries and
// refusals count rows: the own address in To of a BCC copy (`ownAddress`) is not counted.
class ConsoleProgress final : public sending::Progress
{
public:
    // written: the transport is a pickup folder, so nothing is "delivered".
    ConsoleProgress(Console &console, const std::atomic<int> &interrupts, int total, bool written, QString ownAddress)
        : m_console(console),
          m_interrupts(interrupts),
          m_total(total),
          m_written(written),
          m_ownAddress(std::move(ownAddress))
    {
        m_clock.start();
    }

    // The engine's texts and its maximum are ignored: it works on one page at a time, while the
    // line shown here covers the whole pass, whose total is given to the constructor.
    void setText(const QString &) override {}
    void setDetail(const QString &) override {}
    void setMaximum(int) override {}
    int maximum() const override { return m_total; }
    void setValue(int value) override
    {
        // `value` counts within the current page. If 500 rows were queued before this page and the
        // engine reports 20, the line shows 520.
        m_queued = m_pageStart + value;
        show(false);
    }
    // The engine counts the rows of each page: `done` were queued before this one.
    void startPage(int done) { m_pageStart = done; }
    // One interrupt is enough to stop the engine from queuing more rows. Waiting for copies
    // already queued goes on until a second one, see execute.
    bool stopRequested() const override { return m_interrupts.load() > 0; }

    // Adds one delivery result to the totals. The counts are atomic and the deferral text is under
    // m_mutex, so that reading them does not depend on which thread reports the outcome.
    void outcome(const host::DeliveryOutcome &outcome)
    {
        // An outcome means that delivery is moving again, so the end of a pause is told before any
        // refusal is printed.
        endPause();
        if (outcome.kind == host::DeliveryOutcome::Kind::Deferred) {
            const std::lock_guard lock(m_mutex);
            if (m_firstDeferral.isEmpty())
                m_firstDeferral = outcome.reply;
        }
        // Without an own address every address stands for a row. The comparison ignores case, so a
        // server reply that spells the own address differently is still left out.
        const auto isRow = [this](const QString &address) {
            return m_ownAddress.isEmpty() || address.compare(m_ownAddress, Qt::CaseInsensitive) != 0;
        };
        m_delivered += int(std::count_if(outcome.delivered.cbegin(), outcome.delivered.cend(), isRow));
        // A refusal that names no recipients concerns the copy as a whole and adds 1, however many
        // addresses the copy had. A refusal that lists three row addresses adds 3.
        const bool wholeCopy = outcome.kind == host::DeliveryOutcome::Kind::Refused && outcome.refused.isEmpty();
        m_refused += int(std::count_if(outcome.refused.cbegin(), outcome.refused.cend(),
                                       [&](const host::RecipientReply &reply) { return isRow(reply.address); }))
            + (wholeCopy ? 1 : 0);
        for (const host::RecipientReply &refused : outcome.refused)
            m_console.error(u"refused: %1: %2"_s.arg(refused.address, refused.reply));
        if (wholeCopy)
            m_console.error(u"refused: the copy \"%1\": %2"_s.arg(outcome.subject, outcome.reply));
    }

    // On a terminal the pause is the progress line; otherwise it is told once when it starts
    // (not at every look at the limits) and once when it ends.
    void paused(const QDateTime &until)
    {
        if (m_console.terminal()) {
            m_console.progress(
                u"paused by the account's limits until %1"_s.arg(until.toLocalTime().toString(u"HH:mm:ss"_s)));
        } else if (const QString line = m_pause.paused(until); !line.isEmpty()) {
            m_console.progress(line);
        }
    }

    // Why the first copy that waits for a later attempt was deferred; empty when none was.
    QString firstDeferral() const
    {
        const std::lock_guard lock(m_mutex);
        return m_firstDeferral;
    }

    // `final`: shown whatever the time since the last line.
    void show(bool final)
    {
        const qint64 elapsed = m_clock.elapsed();
        // In milliseconds. A terminal line is overwritten in place and can change often; elsewhere
        // each report is a new line, so five seconds keep a log short.
        const qint64 every = m_console.terminal() ? 200 : 5000;
        if (!final && elapsed - m_shownAt < every)
            return;
        m_shownAt = elapsed;
        // The average since the object was made, pauses included, not the current speed. The test
        // on `elapsed` avoids a division by zero in the first millisecond.
        const double rate = elapsed > 0 ? m_queued * 1000.0 / double(elapsed) : 0;
        QString text = u"%1 / %2 queued, %3 %4, %5 refused, %6/s"_s.arg(
            number(m_queued), number(m_total), number(m_delivered.load()), m_written ? u"written"_s : u"delivered"_s,
            number(m_refused.load()), number(qint64(rate)));
        // With 300 of 1000 rows queued after 60 seconds the rate is 5 per second, and 700 / 5 + 1
        // = 141 seconds gives "about 2:21 left". The added second keeps the estimate from reading
        // 0:00 while rows remain. It uses the exact rate, although the text shows the rate cut to
        // a whole number.
        if (rate > 0 && m_queued < m_total)
            text += u", about %1 left"_s.arg(duration(qint64((m_total - m_queued) / rate) + 1));
        m_console.progress(text);
    }

private:
    // Prints the line that ends a pause. An empty text from m_pause means there is nothing to
    // tell, which makes it fine to call this on every outcome.
    void endPause()
    {
        if (const QString line = m_pause.deliveryGoesOn(); !line.isEmpty())
            m_console.progress(line);
    }

    Console &m_console;
    // Owned by the caller and read anew at every look, so it has to outlive this object.
    const std::atomic<int> &m_interrupts;
    int m_total;
    bool m_written;
    QString m_ownAddress;
    PauseNotice m_pause;   // told only without a terminal
    // Rows queued over all pages so far; m_pageStart is the share of them that came before the
    // current page.
    int m_queued = 0;
    int m_pageStart = 0;
    std::atomic<int> m_delivered = 0;
    std::atomic<int> m_refused = 0;
    QElapsedTimer m_clock;
    // Far enough in the past that the first show() passes the interval test: 0 - (-1000000) is
    // more than 5000.
    qint64 m_shownAt = -1000000;
    // Mutable so that the const firstDeferral() can lock it.
    mutable std::mutex m_mutex;
    QString m_firstDeferral;
};

// "4 copies wait in the Outbox for a later attempt (the next at 14:05): <reason>".
QString deferredText(MailingSession &session, int copies, const QString &reason)
{
    const QDateTime next = session.store().outbox().nextDue();
    QString text = u"%1 copies wait in the Outbox for a later attempt"_s.arg(number(copies));
    // The time is named only while it lies ahead. A due time that has passed, or none at all,
    // would tell the reader nothing about when to expect the next attempt.
    if (next.isValid() && next > QDateTime::currentDateTimeUtc())
        text += u" (the next at %1)"_s.arg(next.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s));
    if (!reason.isEmpty())
        text += u": "_s + reason;
    return text + u"; "_s + programName + u" --deliver or corvane delivers them."_s;
}

// What one invocation works on: the rows a Continue sends, at most `limit` (0: all).
struct Mailing {
    std::shared_ptr<host::MailItem> templ;
    sending::SendRequest request;
    host::RunSummary run;
    bool withInDoubt = false;
    // continueRun also sets -1 here, for a discarded run from which no further rows are to be
    // taken.
    int limit = 0;
};

// Sends the mailing's rows a page at a time, each page read from the run as the one before is
// queued, and queued no further ahead of delivery than a few pages.
sending::PassResult sendPages(MailingSession &session, Mailing &mailing, RunPages &pages, ConsoleProgress &progress,
                              const std::atomic<int> &interrupts)
{
    sending::PassResult result;
    // Two batches may wait for delivery before the next page is read. This bounds how far queuing
    // runs ahead, and so how much is already in the Outbox when the user interrupts.
    const int ahead = 2 * batchSize(mailing.request.perRecipient(), mailing.request.packSize);
    while (auto page = pages.next()) {
        // The callback does two jobs while the loop waits: it keeps the progress line alive, and
        // it ends the wait as soon as an interrupt arrives.
        if (!session.waitForRoom(ahead, [&] {
                progress.show(false);
                return interrupts.load() == 0;
            })) {
            // Set only for an interrupt. If the wait ended for another reason, the pass is not
            // reported as stopped by the user, and execute judges it by the counts and the
            // session's problem.
            result.stopped = interrupts.load() > 0;
            break;
        }
        QList<int> rows(page->list.rows.size());
        // Row numbers within a page start at 1: a page of three rows is sent as 1, 2, 3.
        std::iota(rows.begin(), rows.end(), 1);
        // Has to come before send(), whose setValue calls are added to this start; result.sent
        // still holds just the earlier pages here.
        progress.startPage(result.sent);
        const sending::PassResult pass = session.send(mailing.templ, *page, mailing.run, rows, progress);
        result.sent += pass.sent;
        // Overwriting these two on each pass loses nothing, because the loop ends at the first
        // page that stopped or failed. Only the number sent is summed.
        result.stopped = pass.stopped;
        result.error = pass.error;
        if (pass.stopped || !pass.error.isEmpty())
            break;
    }
    return result;
}

// The folder of a pickup transport setting; empty for a transport that sends.
QString pickupFolder(const host::local::TransportSettings &transport)
{
    const QString prefix = u"pickup:"_s;
    // "pickup:" has 7 characters, so "pickup:/tmp/out" gives "/tmp/out", shown with the platform's
    // separators.
    return transport.url.startsWith(prefix) ? QDir::toNativeSeparators(transport.url.mid(prefix.size())) : QString();
}

// Sends the mailing, waits for its delivery and tells what became of it. pickup: the folder the
// transport writes the copies to instead of sending them; empty for a transport that sends.
int execute(MailingSession &session, Mailing &mailing, Console &console, const std::atomic<int> &interrupts,
            bool dryRun, const QString &pickup)
{
    if (!pickup.isEmpty() && !dryRun) {
        console.line(u"The transport is the pickup folder %1: the copies are written there and nothing leaves "
                     "this machine. Set up sending with %2 --setup."_s.arg(pickup, programName));
    }
    const bool bcc = mailing.request.mode == sending::SendRequest::Mode::BccPacks;
    RunPages pages(session.runs(), mailing.run.id, mailing.request, mailing.withInDoubt, mailing.limit);
    ConsoleProgress progress(console, interrupts, pages.total(), !pickup.isEmpty(),
                             bcc ? mailing.request.ownAddress : QString());
    // Rows of the run this pass does not take (beyond --limit): not sent, and not a failure.
    const int leftOut = std::max(0, session.runs().counts(mailing.run.id).notSent - pages.total());
    // Both observers are set before the first row is queued, so that no early outcome is missed in
    // the totals.
    session.setOutcomeObserver([&progress](const host::DeliveryOutcome &outcome) { progress.outcome(outcome); });
    session.setThrottleObserver([&progress](const QDateTime &until) { progress.paused(until); });
    const sending::PassResult result = sendPages(session, mailing, pages, progress, interrupts);
    // Returns false from the second interrupt on. After the first one queuing has stopped, but the
    // copies already queued still get their chance to go out.
    const bool delivered = session.waitForDelivery([&] {
        progress.show(false);
        return interrupts.load() < 2;
    });
    if (!delivered)
        session.stopDelivery();   // the copies in hand are finished; the others wait in the Outbox
    // Forced, so that the last line shows the final totals even if one was printed a moment ago.
    progress.show(true);
    // The observers refer to `progress`, which ends with this function while the session lives on
    // in the caller. They must be taken off before any return.
    session.setOutcomeObserver({});
    session.setThrottleObserver({});

    // The second test covers an interrupt that came after the last page was queued, while delivery
    // was being waited for; result.stopped knows nothing of it.
    const bool stopped = result.stopped || interrupts.load() > 0;
    // An error takes precedence over a stop, since it says more about why rows are missing.
    const QString reason = !result.error.isEmpty() ? result.error
        : stopped                                  ? u"stopped at the user's request"_s
                                                   : u"completed"_s;
    // Failing to record the end is told but does not change the exit status: the copies have been
    // dealt with already, and the counts below decide.
    try {
        session.runs().ended(mailing.run.id, reason);
    } catch (const mm::Error &error) {
        console.error(error.description());
    }
    const host::RunSummary &run = mailing.run;
    // Read afresh from the store. The counts inside mailing.run were taken before this pass.
    const host::RunCounts counts = session.runs().counts(run.id);
    if (dryRun) {
        console.line(u"Dry run: the copies for %1 of %2 rows are written (each a .eml file with its .rcpt envelope); "
                     "nothing was sent."_s.arg(number(counts.delivered))
                         .arg(number(counts.rows)));
    } else if (!pickup.isEmpty()) {
        console.line(
            u"Run %1 \"%2\": %3 of %4 copies written to the pickup folder %5; nothing left this machine."_s.arg(
                run.id, run.subject, number(counts.delivered), number(counts.rows), pickup));
    } else {
        console.line(u"Run %1 \"%2\": %3"_s.arg(run.id, run.subject, runs::countsText(counts)));
    }
    if (!result.error.isEmpty())
        console.error(u"The run ended early: %1"_s.arg(result.error));
    if (!delivered && !session.problem().isEmpty())
        console.error(session.problem());
    // Told just for a pass that ran through. After a stop or an error the message below covers
    // every row not yet sent, so the two never appear together.
    if (leftOut > 0 && !stopped && result.error.isEmpty() && !dryRun) {
        console.error(u"%1 rows of the run are not sent yet; %2 --continue %3 --limit N sends the next N."_s.arg(
            number(leftOut), programName, run.id));
    }
    if (stopped || !result.error.isEmpty()) {
        if (!dryRun && counts.notSent > 0) {
            console.error(u"%1 rows are not sent yet. Send them with: %2 --continue %3"_s.arg(number(counts.notSent),
                                                                                              programName, run.id));
        }
        // A stop by the user outranks failures in the exit status. A run that ended with an error
        // goes on to the next test and returns SomeFailed.
        if (stopped)
            return Stopped;
    }
    // Rows beyond --limit are no failure, so only the excess counts: with 800 left out, 803 not
    // sent means that three rows this pass should have taken were missed. Rows refused or in doubt
    // count for the whole run, earlier passes included.
    if (!result.error.isEmpty() || counts.refused > 0 || counts.inDoubt > 0 || counts.notSent > leftOut
        || !session.problem().isEmpty()) {
        if (!dryRun) {
            console.error(u"Not every row got its copy; the results say which: %1 --results %2 FILE.csv"_s.arg(
                programName, run.id));
        }
        return SomeFailed;
    }
    // Reached only when nothing failed, so Deferred means that the remaining copies just need a
    // later delivery.
    if (counts.waiting > 0 && !dryRun) {
        console.error(deferredText(session, counts.waiting, progress.firstDeferral()));
        return Deferred;
    }
    return AllSent;
}

// Reads and parses the message file and passes on the parser's error. The item is shared because
// the mailing holds on to the template for the whole send.
mm::Result<std::shared_ptr<host::local::LocalMailItem>> readMessage(const QString &path)
{
    auto message = host::local::MimeMessage::readFile(path);
    if (!message)
        return mm::ResultError{message.error()};
    return std::make_shared<host::local::LocalMailItem>(std::move(message).value());
}

// A run named on the command line: the id of a run of the store, nothing else.
mm::Result<host::RunSummary> namedRun(host::RunStore &store, const QString &id)
{
    if (const auto run = store.run(id))
        return *run;
    return mm::ResultError{u"The store has no run \"%1\"; %2 --list-runs lists them."_s.arg(id, programName)};
}

// Opens the run database for reading and no session, so listing runs starts no delivery. That
// there are no runs is told on the error stream and is not an error status; the standard output
// then stays empty for scripts.
int listRuns(const QString &storeRoot, Console &console)
{
    const auto database = host::local::RunDatabase::openForReading(storeRoot);
    if (!database) {
        console.error(database.error());
        return UsageError;
    }
    const QList<host::RunSummary> all = database.value()->runs();
    if (all.isEmpty())
        console.error(u"The store %1 has no runs."_s.arg(QDir::toNativeSeparators(storeRoot)));
    for (const host::RunSummary &run : all) {
        console.line(u"%1  %2  %3%4  %5"_s.arg(run.id, run.created.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s),
                                               run.unfinished() ? u"unfinished: "_s : QString(),
                                               runs::countsText(run.counts), run.subject));
    }
    return AllSent;
}

int writeResults(const QString &storeRoot, const SendOptions &options, Console &console)
{
    const auto database = host::local::RunDatabase::openForReading(storeRoot);
    if (!database) {
        console.error(database.error());
        return UsageError;
    }
    const auto run = namedRun(*database.value(), options.resultsRun);
    if (!run) {
        console.error(run.error());
        return UsageError;
    }
    const runs::RunResultsModel model(*database.value(), run->id);
    // English column names and states in any language: the file is read by other programs.
    QSaveFile file(options.resultsFile);
    // QSaveFile writes to a temporary file and replaces the target in commit(). If any of the
    // three steps fails, an earlier results file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || !model.writeCsv(file) || !file.commit()) {
        console.error(u"The results cannot be written to %1: %2"_s.arg(QDir::toNativeSeparators(options.resultsFile),
                                                                       file.errorString()));
        return UsageError;
    }
    console.line(u"Results of run %1 (%2) written to %3"_s.arg(run->id, runs::countsText(run->counts),
                                                               QDir::toNativeSeparators(options.resultsFile)));
    return AllSent;
}

// The session of the store and its delivery; what the start-up recovery could not do is said.
std::unique_ptr<MailingSession> openSession(const SessionSettings &settings, Console &console)
{
    // A null result means that the error has been printed already; callers just return UsageError.
    // Recovery problems are printed too, but the session is still usable and is returned.
    auto session = MailingSession::open(settings);
    if (!session) {
        console.error(session.error());
        return nullptr;
    }
    for (const QString &problem : session.value()->recoveryProblems())
        console.error(problem);
    return std::move(session).value();
}

int continueRun(const SessionSettings &settings, const SendOptions &options, Console &console,
                const std::atomic<int> &interrupts)
{
    const auto session = openSession(settings, console);
    if (!session)
        return UsageError;
    host::local::RunDatabase &database = session->runs();
    const auto run = namedRun(database, options.continueRun);
    if (!run) {
        console.error(run.error());
        return UsageError;
    }
    Mailing mailing;
    mailing.run = run.value();
    mailing.withInDoubt = options.withInDoubt;
    mailing.limit = run->discarded ? -1 : options.limit;   // a discarded run sends no more rows
    int left = 0;
    if (!run->discarded) {
        try {
            // Done before the rows are counted, so that `left` no longer includes them. If it
            // fails the run does not go on, since suppressed addresses could otherwise get a copy.
            database.leaveOutSuppressed(run->id);   // addresses suppressed since the run began
        } catch (const mm::Error &error) {
            console.error(error.description());
            return UsageError;
        }
        left = database.countToSend(run->id, options.withInDoubt);
    }
    // Nothing to queue is not enough to finish here: copies of the run that wait in the Outbox
    // still need a delivery. This holds for a discarded run too, whose `left` stays 0.
    if (left == 0 && run->counts.waiting == 0) {
        console.line(u"Run %1 has no rows left to send: %2"_s.arg(run->id, runs::countsText(run->counts)));
        // With nothing left to do, the status still reflects what earlier passes left behind, so a
        // script sees old refusals and doubts.
        return run->counts.refused > 0 || run->counts.inDoubt > 0 ? SomeFailed : AllSent;
    }
    // The template comes from the path kept with the run, not from the options. It is read after
    // the early return, so a finished run can be asked about without it.
    auto templ = readMessage(run->templatePath);
    if (!templ) {
        console.error(templ.error());
        return UsageError;
    }
    mailing.templ = templ.value();
    // The request as sendNew stored it when the run began. Mode, pack size and the other mailing
    // options of the present command line are not looked at.
    mailing.request = sending::SendRequest::fromJson(database.request(run->id));
    // The run's copies that wait in the Outbox go now too, deferred ones without their wait.
    session->retryNow();
    return execute(*session, mailing, console, interrupts, false, pickupFolder(settings.transport));
}

// Opens the store without a session, so deleting a run does not start delivering the Outbox.
int deleteRun(const QString &storeRoot, const QString &id, Console &console)
{
    auto store = host::local::LocalStore::open(storeRoot);
    if (!store) {
        console.error(store.error());
        return UsageError;
    }
    if (const auto deleted = store.value()->runs().deleteRun(id); !deleted) {
        console.error(deleted.error() + u" "_s + programName + u" --list-runs lists them."_s);
        return UsageError;
    }
    console.line(u"Run %1 deleted."_s.arg(id));
    return AllSent;
}

// Delivers what waits in the Outbox (all of it due now) and says what became of it.
int deliverOutbox(MailingSession &session, Console &console, const std::atomic<int> &interrupts)
{
    std::atomic<int> delivered = 0, refused = 0, inDoubt = 0;
    std::mutex mutex;
    QString firstDeferral;
    session.setOutcomeObserver([&](const host::DeliveryOutcome &outcome) {
        using Kind = host::DeliveryOutcome::Kind;
        // Counts recipients, not rows: the own address in To of a BCC copy is included here,
        // unlike in ConsoleProgress::outcome.
        delivered += int(outcome.delivered.size());
        refused += int(outcome.refused.size()) + (outcome.kind == Kind::Refused && outcome.refused.isEmpty() ? 1 : 0);
        // Counted per copy, not per recipient, which is why the summary line names copies for this
        // number.
        inDoubt += outcome.kind == Kind::InDoubt ? 1 : 0;
        if (outcome.kind == Kind::Deferred) {
            const std::lock_guard lock(mutex);
            if (firstDeferral.isEmpty())
                firstDeferral = outcome.reply;
        }
    });
    // Comes after the observer is set; a copy that goes out at once would otherwise be missing
    // from the totals.
    session.retryNow();
    // One interrupt ends this wait, where execute needs two: there is no queuing here that a first
    // one could stop.
    const bool finished = session.waitForDelivery([&] { return interrupts.load() == 0; });
    if (!finished)
        session.stopDelivery();
    // The observer refers to locals of this function and must be gone before they are.
    session.setOutcomeObserver({});
    const int waiting = session.store().outbox().waitingCount();
    console.line(u"Delivered to %1 recipients, refused %2, in doubt %3 copies; %4 copies wait in the Outbox."_s.arg(
        number(delivered.load()), number(refused.load()), number(inDoubt.load()), number(waiting)));
    if (!session.problem().isEmpty())
        console.error(session.problem());
    // The same ranking as in execute: a stop first, then failures, then copies that merely wait.
    if (interrupts.load() > 0)
        return Stopped;
    if (refused.load() > 0 || inDoubt.load() > 0 || !session.problem().isEmpty())
        return SomeFailed;
    if (waiting > 0) {
        console.error(deferredText(session, waiting, firstDeferral));
        return Deferred;
    }
    return AllSent;
}

// Lists the copies in doubt, or sends named ones again, or discards them.
int inDoubtCopies(const SessionSettings &settings, const SendOptions &options, Console &console,
                  const std::atomic<int> &interrupts)
{
    const auto session = openSession(settings, console);
    if (!session)
        return UsageError;
    host::local::Outbox &outbox = session->store().outbox();
    if (options.inDoubtAction.isEmpty()) {
        const QList<host::local::Outbox::Listed> all = outbox.inDoubt();
        if (all.isEmpty())
            console.error(u"No copy is in doubt."_s);
        for (const host::local::Outbox::Listed &copy : all) {
            const QString since = copy.state.inDoubtSince.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
            // A copy can stand for several rows, as a BCC pack does, and then gets one line for
            // each of them. A copy that belongs to no row is printed with dashes for run, row and
            // message id, which keeps the seven columns in place.
            const QList<host::local::RunDatabase::FileRow> rows = session->runs().rowsOfFile(copy.id);
            if (rows.isEmpty()) {
                console.line(u"%1  -  -  %2  -  %3  %4"_s.arg(copy.id, copy.recipients.join(u' '),
                                                              copy.state.inDoubtReason, since));
            }
            for (const auto &row : rows) {
                console.line(u"%1  %2  %3  %4  %5  %6  %7"_s.arg(copy.id, row.runId, QString::number(row.row),
                                                                 row.address, row.messageId, copy.state.inDoubtReason,
                                                                 since));
            }
        }
        return AllSent;
    }
    int failures = 0;
    for (const QString &copy : options.inDoubtCopies) {
        // A copy that cannot be handled does not hold up the others; the failures are counted and
        // decide the status at the end.
        const mm::Result<> done = options.inDoubtAction == u"send"_s ? outbox.resend(copy) : outbox.discard(copy);
        if (!done) {
            console.error(done.error());
            ++failures;
        }
    }
    if (options.inDoubtAction == u"discard"_s)
        return failures > 0 ? UsageError : AllSent;
    // This delivers the whole Outbox, not just the copies named. A copy that could not be put back
    // still outranks the delivery's own status in the result.
    const int delivered = deliverOutbox(*session, console, interrupts);
    return failures > 0 ? UsageError : delivered;
}

// What the options ask for, for a list of these headers; its rows are the run's (--test: the
// first row alone, to the test address).
mm::Result<sending::SendRequest> requestOf(const SendOptions &options, const QStringList &headers, bool isHTML)
{
    sending::SendRequest request;
    request.list.headers = headers;
    request.mode = options.mode;
    request.packSize = options.pack;
    request.ownAddress = options.to;
    request.isHTML = isHTML;
    request.extras = options.extras;
    // An absolute path, so that its meaning does not depend on the current directory.
    request.extras.folder = QFileInfo(options.source.path).absolutePath();
    for (const QString &field : {request.extras.attachField, request.extras.ccField}) {
        // An empty name means that the option is not used. The match is case-sensitive, and a
        // wrong name is reported here, before any row is read.
        if (!field.isEmpty() && !headers.contains(field)) {
            return mm::ResultError{
                u"The recipients have no field \"%1\". Their fields: %2."_s.arg(field, headers.join(u", "_s))};
        }
    }
    if (!options.test.isEmpty()) {
        request.extras.ccField.clear();                             // the test address alone gets the copy
        if (request.mode == sending::SendRequest::Mode::BccPacks)   // the test address only, not the own address
            request.mode = sending::SendRequest::Mode::Separately;
    }
    return request;
}

// The one draft of the store whose subject is `subject`; else what there is to choose from.
mm::Result<QString> draftNamed(const QString &storeRoot, const QString &subject)
{
    QStringList matching;
    QStringList subjects;
    for (const QString &file : host::local::maildir::messageFiles(QDir(storeRoot).filePath(u"Drafts"_s))) {
        const auto draft = host::local::MimeMessage::readFile(file);
        // A draft that cannot be read is passed over; it neither matches nor appears among the
        // subjects offered in the error.
        if (!draft)
            continue;
        subjects.append(u"  \"%1\""_s.arg(draft->subject()));
        // The whole subject has to match, case included. The search goes on after a match, because
        // a second one makes the name ambiguous.
        if (draft->subject() == subject)
            matching.append(file);
    }
    if (matching.size() == 1)
        return matching.first();
    // Rather than pick one of several equal subjects, the paths are listed so that the user can
    // name one of them.
    if (matching.size() > 1)
        return mm::ResultError{u"%1 drafts have the subject \"%2\"; name one with --message:\n  %3"_s.arg(
            QString::number(matching.size()), subject, matching.join(u"\n  "_s))};
    if (subjects.isEmpty())
        return mm::ResultError{u"The store has no drafts: save the message in corvane, or give --message FILE.eml."_s};
    return mm::ResultError{
        u"No draft of the store has the subject \"%1\". Its drafts:\n%2"_s.arg(subject, subjects.join(u'\n'))};
}

// "a@example.org, b@example.org, … (12)": the first addresses of a list.
QString suppressedNames(const QList<host::Suppression> &entries)
{
    constexpr int namedAtMost = 5;
    QStringList names;
    // mid() copes with lists shorter than five. Seven entries give five addresses followed by an
    // ellipsis.
    for (const host::Suppression &entry : entries.mid(0, namedAtMost))
        names.append(entry.address);
    return names.join(u", "_s) + (entries.size() > namedAtMost ? u", …"_s : QString());
}

// Opens the store and no session, so reading replies does not deliver anything.
int readReplies(const SessionSettings &settings, Console &console)
{
    if (settings.inbox.kind == host::local::InboxSettings::Kind::None) {
        console.error(u"No inbox is set up to read replies from. Name an IMAP account (InboxImapHost, InboxImapUser, "
                      "...) or a Maildir folder (InboxMaildir) in the host's Tools > Settings, or in section [Host] "
                      "of its settings file."_s);
        return UsageError;
    }
    auto store = host::local::LocalStore::open(settings.storeRoot);
    if (!store) {
        console.error(store.error());
        return UsageError;
    }
    host::local::RunDatabase &database = store.value()->runs();
    // Has to be set before the inbox is read, so that the bounces recorded now are judged by the
    // configured limit.
    database.setSoftBounceLimit(settings.softBounceLimit);
    const inbox::RepliesSummary summary = host::local::readInbox(settings.inbox, database);
    console.line(host::local::summaryText(summary, settings.inbox));
    // A note is information and leaves the status alone; an error makes it SomeFailed, though what
    // was read up to then is kept.
    if (!summary.note.isEmpty())
        console.error(summary.note);
    if (!summary.error.isEmpty()) {
        console.error(u"The inbox %1 could not be read to its end: %2\nWhat was read is recorded; the next "
                      "--read-replies goes on from there."_s.arg(settings.inbox.name(), summary.error));
        return SomeFailed;
    }
    return AllSent;
}

// Every entry of the list, a page at a time.
std::function<QList<host::Suppression>()> suppressionPages(host::local::RunDatabase &database)
{
    // The offset lives in the closure: calls read from 0, 4096, 8192 and so on, and an empty list
    // marks the end. It cannot be rewound, so one function serves one pass over the list. The
    // database is held by reference and must outlive it.
    return [&database, offset = 0]() mutable {
        constexpr int page = 4096;
        QList<host::Suppression> entries = database.suppressions({}, offset, page);
        offset += page;
        return entries;
    };
}

int listSuppressed(const QString &storeRoot, const SendOptions &options, Console &console)
{
    const auto database = host::local::RunDatabase::openForReading(storeRoot);
    if (!database) {
        console.error(database.error());
        return UsageError;
    }
    const auto pages = suppressionPages(*database.value());
    if (options.suppressedAction == u"export"_s) {
        // first() needs a non-empty list, so an export without a path must be turned away before
        // this point.
        const QString path = options.suppressedArguments.first();
        QSaveFile file(path);
        // As with the results, the target is replaced only by a successful commit(), so a failed
        // export leaves an older file untouched.
        if (!file.open(QIODevice::WriteOnly) || !runs::writeSuppressionCsv(file, pages) || !file.commit()) {
            console.error(u"The suppression list cannot be written to %1: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                    file.errorString()));
            return UsageError;
        }
        console.line(u"%1 addresses of the suppression list written to %2"_s.arg(
            number(database.value()->suppressionCount({})), QDir::toNativeSeparators(path)));
        return AllSent;
    }
    int shown = 0;
    // Pages are printed as they are read, so the list is never held in memory as a whole. Columns
    // are separated by tabs, which keeps empty ones such as a missing run id in their place.
    for (QList<host::Suppression> page = pages(); !page.isEmpty(); page = pages()) {
        for (const host::Suppression &entry : page) {
            console.line(QStringList{entry.address, runs::suppressionName(entry.reason),
                                     entry.time.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), entry.runId, entry.words}
                             .join(u'\t'));
            ++shown;
        }
    }
    if (shown == 0)
        console.error(u"The suppression list is empty."_s);
    return AllSent;
}

// The CSV to import: a file, or what an https address returns (an unsubscribe page's list).
mm::Result<QByteArray> importedCsv(const QString &source)
{
    if (source.startsWith(u"http://"_s, Qt::CaseInsensitive))
        return mm::ResultError{u"%1 is not encrypted: give its https:// address."_s.arg(source)};
    // Anything that does not begin with one of the two web schemes is taken as a local path.
    if (!source.startsWith(u"https://"_s, Qt::CaseInsensitive)) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return mm::ResultError{
                u"%1 cannot be read: %2"_s.arg(QDir::toNativeSeparators(source), file.errorString())};
        return file.readAll();
    }
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(source)};
    // Without a limit of 60 seconds a server that stops answering would keep the loop below
    // running, since it ends only with the reply.
    request.setTransferTimeout(60000);
    request.setMaximumRedirectsAllowed(5);
    // Refuses a redirect from https to http, so the demand for encryption made above holds for the
    // redirects as well.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the manager and therefore destroyed before it. The manager is the parent of
    // its replies and would delete this one a second time if it went first.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Turns the asynchronous request into a blocking call: the local loop runs until the reply has
    // finished, whether it succeeded or not.
    loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        return mm::ResultError{u"%1 could not be fetched: %2"_s.arg(source, reply->errorString())};
    return reply->readAll();
}

int changeSuppressed(const SessionSettings &settings, const SendOptions &options, Console &console)
{
    QList<host::Suppression> entries;
    QStringList problems;
    const QString &action = options.suppressedAction;
    if (action == u"import"_s) {
        const auto data = importedCsv(options.suppressedArguments.first());
        if (!data) {
            console.error(data.error());
            return UsageError;
        }
        // What an unsubscribe page collected is an unsubscribe; a file of the user's own, by hand.
        const bool page = options.suppressedArguments.first().startsWith(u"https://"_s, Qt::CaseInsensitive);
        runs::SuppressionImport import = runs::readSuppressionCsv(
            data.value(), page ? host::SuppressionReason::Unsubscribed : host::SuppressionReason::ByHand);
        entries = std::move(import.entries);
        problems = std::move(import.problems);
    } else {
        // Adding and removing share this check. The address is trimmed first, while a complaint
        // quotes it as it was written.
        for (const QString &written : options.suppressedArguments) {
            QString address = written.trimmed();
            if (contacts::IsValidEmail(address))
                entries.append({address, host::SuppressionReason::ByHand, {}, {}, {}});
            else
                problems.append(u"\"%1\" is no e-mail address"_s.arg(shortened(written)));
        }
        // Adding is all or nothing. Removing goes on with the valid addresses, and the others turn
        // its status into SomeFailed.
        if (!problems.isEmpty() && action == u"add"_s) {   // a mistyped address: nothing half done
            for (const QString &problem : std::as_const(problems))
                console.error(problem);
            console.error(u"Nothing was added; correct the addresses and try again."_s);
            return UsageError;
        }
    }
    // Opened only once the input has been read and checked, so a bad address or a failed download
    // does not touch the store.
    auto store = host::local::LocalStore::open(settings.storeRoot);
    if (!store) {
        console.error(store.error());
        return UsageError;
    }
    host::local::RunDatabase &database = store.value()->runs();
    try {
        if (action == u"remove"_s) {
            QStringList absent;
            int removed = 0;
            for (const host::Suppression &entry : std::as_const(entries)) {
                if (database.unsuppress(entry.address))
                    ++removed;
                else
                    absent.append(entry.address);
            }
            console.line(u"%1 addresses taken off the suppression list."_s.arg(number(removed)));
            if (!absent.isEmpty())
                console.error(u"Not on the list: %1"_s.arg(absent.join(u", "_s)));
            return problems.isEmpty() && absent.isEmpty() ? AllSent : SomeFailed;
        }
        // suppress() returns how many addresses are new. With 10 entries and 7 added, the line
        // below says that 3 were on the list already.
        const int added = database.suppress(entries);
        constexpr int namedAtMost = 10;
        // A long import could have thousands of bad lines. Of 25 problems the first ten are
        // printed, then one line speaks of 15 more.
        for (const QString &problem : problems.mid(0, namedAtMost))
            console.error(u"left out: "_s + problem);
        if (problems.size() > namedAtMost)
            console.error(u"left out: %1 more lines"_s.arg(number(problems.size() - namedAtMost)));
        console.line(u"%1 addresses added to the suppression list (%2 were on it already)."_s.arg(
            number(added), number(entries.size() - added)));
    } catch (const mm::Error &error) {
        console.error(error.description());
        return UsageError;
    }
    return problems.isEmpty() ? AllSent : SomeFailed;
}

// Reads the list into the new run a batch at a time, checking it as it goes. The error says
// why the list cannot be read or the run written.
mm::Result<QStringList> writeList(const RecipientReader &reader, RunListWriter &writer, const QString &test,
                                  const std::atomic<int> &interrupts)
{
    QString failure;
    bool taken = false;
    // The callback returns nothing, so it cannot make the reader stop. After a failure, or after
    // the first row of a test, the remaining rows are read and ignored.
    const auto read = reader.read([&](QStringList row) {
        // Looked at for every row, so that a long list can be interrupted. The first failure is
        // kept and not overwritten by a later interrupt.
        if (failure.isEmpty() && interrupts.load() > 0)
            failure = u"Stopped at the user's request while the list was read; nothing was sent."_s;
        if (!failure.isEmpty() || (!test.isEmpty() && taken))
            return;
        // The address is the first cell of a row. The other cells stay, so the test copy is merged
        // with the real values of the first recipient.
        if (!test.isEmpty())
            row.first() = test;
        taken = true;
        // Caught inside the callback, so that a failed write becomes this function's error instead
        // of passing through the reader.
        try {
            writer.add(std::move(row));
        } catch (const mm::Error &error) {
            failure = error.description();
        }
    });
    if (!read)
        return read;
    try {
        // Only a complete list is finished. finish() can fail like add(), hence the same
        // treatment.
        if (failure.isEmpty())
            writer.finish();
    } catch (const mm::Error &error) {
        failure = error.description();
    }
    if (!failure.isEmpty())
        return mm::ResultError{failure};
    // On success these are the reader's remarks on the list, which sendNew puts with the findings
    // of the check.
    return read;
}

int sendNew(const SessionSettings &settings, const SendOptions &options, Console &console,
            const std::atomic<int> &interrupts)
{
    auto messageFile = options.draft.isEmpty() ? mm::Result<QString>(options.message)
                                               : draftNamed(settings.storeRoot, options.draft);
    if (!messageFile) {
        console.error(messageFile.error());
        return UsageError;
    }
    auto templ = readMessage(messageFile.value());
    if (!templ) {
        console.error(templ.error());
        return UsageError;
    }
    // A copy, because the store's folder is added to it and the options are const.
    RecipientSource source = options.source;
    source.storeRoot = settings.storeRoot;
    const auto reader = RecipientReader::open(source, options.fields);
    if (!reader) {
        console.error(reader.error());
        return UsageError;
    }
    auto requested = requestOf(options, reader->headers(), templ.value()->message().hasHtmlBody());
    if (!requested) {
        console.error(requested.error());
        return UsageError;
    }
    sending::SendRequest request = std::move(requested).value();
    request.unsubscribe.on = options.unsubscribe;
    request.unsubscribe.address = options.unsubscribeAddress;
    request.unsubscribe.page = options.unsubscribePage;
    // Completes the request in place, so the test of the unsubscribe address and page has to come
    // after it.
    sending::prepareUnsubscribe(request, settings.identity.address);
    if (request.unsubscribe.on) {
        if (const auto problem =
                inbox::ListUnsubscribe(request.unsubscribe.address, request.unsubscribe.page).problem()) {
            console.error(*problem);
            return UsageError;
        }
    }
    const bool merge = request.mode == sending::SendRequest::Mode::Merged;
    const sending::RowCopy copies(templ.value(), request.isHTML, merge, request.list.headers, request.extras);
    const sending::PlannedRun plan = plannedRun(templ.value(), request, settings);
    // A mistake of the templates is known before any row is read.
    if (const sending::PreSendFindings templates = sending::checkBeforeSending(plan, &copies); templates.blocked()) {
        for (const QString &finding : findingLines(templates))
            console.error(u"check: "_s + finding);
        console.error(u"Nothing was sent. Correct the message's placeholders; no copy goes out half-merged."_s);
        return UsageError;
    }

    const bool dryRun = !options.dryRun.isEmpty();
    SessionSettings used = settings;
    // Declared before the session, so it is destroyed after it: the folder must not vanish while
    // the dry run's database is still open in it.
    QTemporaryDir scratch;   // a dry run's store: it goes with it
    if (!scratch.isValid()) {
        console.error(u"No temporary folder can be made: %1"_s.arg(scratch.errorString()));
        return UsageError;
    }
    if (dryRun) {
        if (!QDir().mkpath(options.dryRun)) {
            console.error(
                u"The folder %1 cannot be made for the dry run."_s.arg(QDir::toNativeSeparators(options.dryRun)));
            return UsageError;
        }
        used.storeRoot = scratch.path();
        // Reset as a whole before the pickup address is set, so that nothing of the account's
        // transport remains in a dry run. The throttle is reset too, since the account's limits
        // have no meaning for files.
        used.transport = {};
        used.transport.url = u"pickup:"_s + QDir(options.dryRun).absolutePath();
        used.throttle = {};
    }
    const auto session = openSession(used, console);
    if (!session)
        return UsageError;
    // The suppression list that counts is the store's, also for a dry run's own store.
    std::unique_ptr<host::local::RunDatabase> realStore;
    // Tested first because a store without a database has no suppression list to consult.
    if (dryRun && QFileInfo::exists(host::local::RunDatabase::path(settings.storeRoot))) {
        if (auto opened = host::local::RunDatabase::openForReading(settings.storeRoot))
            realStore = std::move(opened).value();
    }
    host::local::RunDatabase &database = session->runs();
    // From here on the run exists in the store. Each exit before execute has to drop it, or a
    // half-made run would be left behind for --list-runs.
    auto created = database.beginRun(templ.value()->Subject(), request.toJson());
    if (!created) {
        console.error(created.error() + u"\nNothing was sent."_s);
        return UsageError;
    }
    const host::RunSummary run = created.value();
    // The result is ignored on purpose: the caller is about to report the error that led here, and
    // that is the one the user needs.
    const auto dropRun = [&] { (void)database.deleteRun(run.id); };
    // The last argument is the store whose suppression list is asked: the real one for a dry run
    // if it could be opened, otherwise the database that the run is written to.
    RunListWriter writer(database, run.id, plan, copies, options.oncePerAddress,
                         realStore ? *realStore : static_cast<host::RunStore &>(database));
    const auto skipped = writeList(reader.value(), writer, options.test, interrupts);
    if (!skipped) {
        dropRun();
        console.error(skipped.error());
        return interrupts.load() > 0 ? Stopped : UsageError;
    }
    const QList<host::Suppression> &suppressed = writer.suppressed();
    try {
        // Has to come before finishRun(), which is to find these addresses on the list of the
        // store it works on.
        if (dryRun && !suppressed.isEmpty())   // the dry run's own store leaves out what the real one would
            database.suppress(suppressed);
        database.finishRun(run.id);
    } catch (const mm::Error &error) {
        dropRun();
        console.error(error.description());
        return UsageError;
    }

    const sending::PreSendFindings &found = writer.findings();
    // Lines that the reader passed over count as findings too, so they call for --yes just like
    // those of the check.
    const QStringList findings = findingLines(found) + skipped.value();
    for (const QString &finding : findings)
        console.error(u"check: "_s + finding);
    // Left out without a question: the list says who asked not to get mail, or cannot.
    if (sending::lacksUnsubscribeLink(plan.body, request.list.headers, request.perRecipient(),
                                      request.unsubscribe.on)) {
        console.error(
            u"note: the message's text offers no way to unsubscribe; put #%1# where the link should go "
            "(each copy carries the List-Unsubscribe header either way)."_s.arg(sending::unsubscribePlaceholder));
    }
    if (!suppressed.isEmpty()) {
        console.error(u"note: %1 addresses are on the suppression list and get no copy (%2 --suppressed lists "
                      "them): %3"_s.arg(number(suppressed.size()), programName, suppressedNames(suppressed)));
    }
    // Placeholder mistakes cannot be overruled by --yes and stop a dry run as well. The findings
    // were printed first, so the user sees what to correct.
    if (found.blocked()) {
        dropRun();
        console.error(u"Nothing was sent. Correct the message's placeholders; no copy goes out half-merged."_s);
        return UsageError;
    }
    // Lesser findings stop the run unless --yes is given. A dry run goes on regardless, because
    // nothing leaves the machine.
    if (!findings.isEmpty() && !options.yes && !dryRun) {
        dropRun();
        console.error(u"Nothing was sent. Correct what the check found, or pass --yes to send anyway."_s);
        return UsageError;
    }

    // The rows beyond --limit belong to the run: --continue sends them later. Rows whose address
    // is on the suppression list were left out as the run was made.
    Mailing mailing{templ.value(), std::move(request), run, false, options.limit};
    const int status = execute(*session, mailing, console, interrupts, dryRun, pickupFolder(used.transport));
    // A test copy is part of no mailing, as the dialog's test: its run is not kept in the store.
    if (!options.test.isEmpty())
        (void)database.deleteRun(run.id);
    return status;
}

}   // namespace

// Writes a finished line to the output stream. The lock keeps it whole when outcomes are reported
// at the same time, and the flush lets a reader of a pipe see it at once.
void Console::line(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    endProgressLine();
    // The text is an argument and not the format, so a percent sign in a subject or an address is
    // printed as it stands.
    std::fprintf(m_out, "%s\n", text.toLocal8Bit().constData());
    std::fflush(m_out);
}

void Console::error(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    endProgressLine();
    std::fprintf(m_err, "%s\n", text.toLocal8Bit().constData());
    std::fflush(m_err);
}

void Console::progress(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    if (m_terminal) {
        // Goes back to the start of the line and clears it to its end, so a shorter text leaves no
        // rest of a longer one. No newline follows, which is why m_progressShown is remembered.
        std::fprintf(m_err, "\r\033[K%s", text.toLocal8Bit().constData());
        m_progressShown = true;
    } else {
        std::fprintf(m_err, "%s\n", text.toLocal8Bit().constData());
    }
    std::fflush(m_err);
}

// Closes an open progress line so that the next text starts on its own line. The callers hold
// m_mutex already; locking it again here would block them.
void Console::endProgressLine()
{
    if (!m_progressShown)
        return;
    // Goes to m_err even when the text that follows is written to m_out, because the progress line
    // was shown there.
    std::fputc('\n', m_err);
    m_progressShown = false;
}

// The order of the tests ranks the actions if several options are set: the first match wins and
// the rest are ignored. A new mailing is what remains when none applies.
int runSend(const SendOptions &options, const SessionSettings &settings, Console &console,
            const std::atomic<int> &interrupts)
{
    if (options.listRuns)
        return listRuns(settings.storeRoot, console);
    if (!options.resultsRun.isEmpty())
        return writeResults(settings.storeRoot, options, console);
    if (!options.continueRun.isEmpty())
        return continueRun(settings, options, console, interrupts);
    if (!options.deleteRun.isEmpty())
        return deleteRun(settings.storeRoot, options.deleteRun, console);
    if (options.inDoubt)
        return inDoubtCopies(settings, options, console, interrupts);
    if (options.readReplies)
        return readReplies(settings, console);
    if (options.suppressed) {
        const QString &action = options.suppressedAction;
        // Listing and exporting only read, so they get the store's path; the other actions change
        // the list and need the settings.
        return action.isEmpty() || action == u"export"_s ? listSuppressed(settings.storeRoot, options, console)
                                                         : changeSuppressed(settings, options, console);
    }
    if (options.deliver) {
        const auto session = openSession(settings, console);
        return session ? deliverOutbox(*session, console, interrupts) : UsageError;
    }
    return sendNew(settings, options, console, interrupts);
}

}   // namespace cli

#pragma once

#include "Sqlite.h"
#include "host/Delivery.h"
#include "host/Runs.h"
#include "inbox/Inbox.h"
#include "inbox/ReadReplies.h"
#include "inbox/RowMatch.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace host::local {

// The store's database (store.db beside the mail folders): the mailing runs, their rows and
// what became of each row's copy. Messages stay files; the database says which row a copy
// belongs to and what the server said.
//
// Threads: no thread of its own. Whoever records (the sender's worker, the delivery threads, the
// window thread's user actions) hands in the record and waits for its commit; the first of them
// to find no commit going on commits every record waiting, its own and the others', in one
// transaction (a group commit), and the rest wait for it. Alone, a thread commits its own record
// as it would with a connection of its own; together, the records of the sender and of every
// delivery thread share a commit, and SQLite's one writer at a time never makes a thread sleep
// in its busy handler. Reads go through one reader connection behind its own mutex, which in WAL
// mode never waits for the writer, so a window reading counts or rows is never held up by
// delivery.
//
// It also keeps the suppression list (the addresses no run sends to) and where the last read of
// the inbox stopped, and records what the inbox says about the rows (bounced, unsubscribed,
// complained), filling the suppression list as it goes.
//
// Every recording method throws mm::Error when the database cannot be written.
class RunDatabase final : public host::RunStore, public inbox::SentCopies, public inbox::ReplyRecorder
{
public:
    // Opens or creates the database of the store at storeRoot and brings its tables up to date
    // (the first time also importing the journals of runs written before the database).
    // fullSync: every commit reaches the disk before it returns.
    static mm::Result<std::unique_ptr<RunDatabase>> open(const QString &storeRoot, bool fullSync);
    // The database of a store another program may be using, for reading only.
    static mm::Result<std::unique_ptr<RunDatabase>> openForReading(const QString &storeRoot);
    ~RunDatabase() override;

    static QString path(const QString &storeRoot);
    QString runsFolder() const;

    // host::RunStore
    mm::Result<RunSummary> createRun(const QString &subject, const QStringList &addresses,
                                     const QJsonObject &request) override;
    void ended(const QString &runId, const QString &reason) override;
    void discardRun(const QString &runId) override;
    void noCopy(const QString &runId, const QList<int> &rows, const QString &reason) override;
    mm::Result<> deleteRun(const QString &runId) override;
    // Deletes the runs created before `time` (a retention setting); what could not be deleted.
    QStringList deleteRunsBefore(const QDateTime &time);
    std::optional<RunSummary> run(const QString &runId) override;
    RunCounts counts(const QString &runId) override;
    QJsonObject request(const QString &runId) override;
    QList<RunSummary> runs() override;
    QList<RunRow> rows(const QString &runId, RowFilter filter, int after, int count) override;
    QList<int> rowsToContinue(const QString &runId, bool withInDoubt, int limit = 0) override;
    QList<Suppression> suppressedAmong(const QStringList &addresses) override;
    // Marks the rows not sent yet whose address is on the suppression list as suppressed (done
    // by createRun, and before a run is continued); returns how many it marked.
    int leaveOutSuppressed(const QString &runId) override;

    // The suppression list.
    // Up to `count` entries whose address contains `search` (any case), by address, after the
    // first `offset` of them.
    QList<Suppression> suppressions(const QString &search, int offset, int count);
    int suppressionCount(const QString &search);
    // Adds the entries whose address the list does not hold yet; returns how many it added.
    int suppress(const QList<Suppression> &entries);
    // Takes an address off the list (and forgets its soft bounces); false when it was not on it.
    bool unsuppress(const QString &address);
    // Soft bounces from this many copies put an address on the list (default 3).
    void setSoftBounceLimit(int limit) { m_softBounceLimit = std::max(1, limit); }

    // inbox::SentCopies: what the inbox reader matches replies with.
    QList<inbox::CopyRow> rowsOfCopy(const QString &messageId) const override;
    std::optional<inbox::CopyRow> row(const QString &runId, int row) const override;
    std::optional<inbox::CopyRow> lastRowTo(const QString &address) const override;
    QByteArray unsubscribeKey(const QString &runId) const override;
    // inbox::ReplyRecorder: a bounce, unsubscribe request or complaint of rows. A row keeps the
    // weightiest news (complained, then unsubscribed, then bounced); recording again changes
    // nothing.
    void record(const QList<inbox::RowEvent> &events) override;

    // Where the last read of an inbox (named by `inbox`, e.g. its address) stopped.
    inbox::InboxCursor inboxCursor(const QString &inbox);
    void setInboxCursor(const QString &inbox, const inbox::InboxCursor &cursor);

    // The rows whose copy is the Outbox's file `file`.
    struct FileRow {
        QString runId;
        int row = 0;
        QString address;
        QString messageId;
    };
    QList<FileRow> rowsOfFile(const QString &file);

    // A record handed in, to wait for.
    using Ticket = quint64;
    // A change of the database, run in a transaction; what the recording methods below take
    // beside their own record, so a second fact of the same step shares its commit.
    using Work = std::function<void(sqlite::Connection &)>;
    // Commits `work` with whatever other records wait, and returns once it is on the database.
    void writeWith(const Work &work);
    // Runs `work` on the reader connection.
    void readWith(const Work &work) const;
    // Called by a Work while it runs: `done` runs once the Work's transaction is committed, on
    // the committing thread; never when it rolls back.
    void afterCommit(std::function<void()> done);
    // Waits until the record is on the database; throws mm::Error when it cannot be written.
    void waitFor(Ticket ticket);

    // What the Outbox records, by the copy's file name in the Outbox.
    // The copy of `rows` of the run is complete in the Outbox's tmp/ as `file` and enters the
    // Outbox once this returns: its rows are queued with the copy's Message-ID, and `also` (its
    // entry in the folder index) is committed with them.
    void queued(const QString &runId, const QList<int> &rows, const QString &file, const QString &messageId,
                const QJsonObject &details = {}, const Work &also = {});
    // The same record handed in without waiting for it; `recorded` runs once it is committed
    // (on the committing thread), never when it is not.
    Ticket queuing(const QString &runId, const QList<int> &rows, const QString &file, const QString &messageId,
                   const QJsonObject &details, const Work &also, std::function<void()> recorded);
    // Rows whose copy is being handed over, as a store written by an earlier version of the
    // program (which recorded the hand-over before writing the copy) may hold them; the start
    // settles them (reconcile). The Outbox no longer writes this state: it is kept for such
    // stores and the tests of them. Returns at once; any record after it is committed with it
    // or after it.
    Ticket handing(const QString &runId, const QList<int> &rows, const QString &file, const QString &messageId,
                   const QJsonObject &details = {});
    // The Outbox could not take the copy of `rows`: they have none. `also` is committed with it.
    void notQueued(const QString &runId, const QList<int> &rows, const QString &reason, const Work &also = {});
    // An outcome of delivery, for the rows of the copy `outcome.id`.
    void outcome(const host::DeliveryOutcome &outcome, RowReason reason = RowReason::None, const Work &also = {});
    // The user sent a copy in doubt again, or discarded it.
    void sentAgain(const QString &file, const Work &also = {});
    void discarded(const QString &file, const Work &also = {});
    // A copy of the Failed folder was queued again under a new name.
    void requeued(const QString &oldFile, const QString &newFile);

    // A write that changes nothing: throws when the database cannot be written.
    void probe();

    // Where a copy lies, as start-up finds it.
    enum class Found { Waiting, InDoubt, Failed, Gone };
    // Settles the rows the program stopped before it recorded: each row being handed over or
    // waiting whose copy `where` finds elsewhere. Returns how many rows changed.
    int reconcile(const std::function<Found(const QString &file)> &where);

    // A run written a batch of rows at a time, for a list read as it is sent: beginRun makes it
    // without rows, addRows appends rows (address first, then the merge values, kept with the
    // row), finishRun marks the suppressed addresses once every row is in (returning how many)
    // and makes the run one to send: until then it counts as discarded, so a program killed
    // while writing it leaves nothing a Continue would send. Its request holds the list's
    // headers and no rows.
    mm::Result<RunSummary> beginRun(const QString &subject, const QJsonObject &request);
    int finishRun(const QString &runId);
    // Appends `rows` after the run's last row; returns the positions in `rows` whose address
    // (without case) an earlier row of the run has. With oncePerAddress those are not added.
    QList<int> addRows(const QString &runId, const QList<QStringList> &rows, bool oncePerAddress);
    // The values kept with these rows (the address first), in this order; a row kept without
    // values (its run's request holds the list) gives its address alone.
    QList<QStringList> rowValues(const QString &runId, const QList<int> &rows) override;
    // Up to `count` of the rows a Continue sends (see rowsToContinue) numbered above `after`,
    // in order; and how many there are in all.
    QList<int> rowsToSend(const QString &runId, bool withInDoubt, int after, int count);
    int countToSend(const QString &runId, bool withInDoubt);

private:
    RunDatabase(QString storeRoot, std::unique_ptr<sqlite::Connection> writer,
                std::unique_ptr<sqlite::Connection> reader);
    void migrate();
    void importJournals();
    // Runs `read` with the reader connection, under its mutex.
    template <typename Read>
    auto read(Read read) const;
    // Runs `write` in a transaction with whatever other records wait, and returns its result
    // once committed.
    template <typename Write>
    auto write(Write write);
    // Hands in `work`, to be committed by the next thread that waits.
    Ticket post(Work work);
    // Commits a batch in one transaction; when that fails, each record alone, so one record's
    // fault is not another's. The faults by ticket.
    struct Job {
        Work work;
        Ticket ticket = 0;
    };
    std::map<Ticket, QString> commit(std::vector<Job> &batch);
    // Marks the not-sent rows of the run whose address is suppressed; returns how many.
    static int markSuppressed(sqlite::Connection &db, const QString &runId);
    void setRows(const QString &file, RowState state, RowReason reason, const QString &reply, bool onlyOpen,
                 const Work &also);

    QString m_storeRoot;
    std::unique_ptr<sqlite::Connection> m_writer;   // null when opened for reading; used by the committing thread
    mutable std::mutex m_readMutex;
    std::unique_ptr<sqlite::Connection> m_reader;

    std::mutex m_jobMutex;   // guards the members below
    std::condition_variable m_jobsDone;
    std::deque<Job> m_jobs;
    Ticket m_posted = 0;                                // the last ticket handed out
    Ticket m_done = 0;                                  // every ticket up to this one is committed or failed
    std::map<Ticket, QString> m_faults;                 // records that could not be written, until waited for
    bool m_committing = false;                          // a thread commits a batch
    std::vector<std::function<void()>> m_afterCommit;   // of the transaction being committed (by that thread only)

    mutable std::mutex m_keysMutex;
    mutable QHash<QString, QByteArray> m_keys;   // unsubscribe keys by run: a run's request can be large
    std::atomic<int> m_softBounceLimit = 3;      // set by a window while a read may go on
};

}   // namespace host::local

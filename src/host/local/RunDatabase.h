#pragma once

#include "Sqlite.h"
#include "host/Delivery.h"
#include "host/Runs.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace host::local {

// The store's database (store.db beside the mail folders): the mailing runs, their rows and
// what became of each row's copy. Messages stay files; the database says which row a copy
// belongs to and what the server said.
//
// Connections: one writer connection, shared by every thread that records (the sender's worker,
// the delivery threads, the window thread's user actions) behind a mutex, since SQLite lets one
// writer in at a time anyway and a mutex queues them without SQLite's sleeping busy handler; and
// one reader connection behind its own mutex, which in WAL mode never waits for the writer, so a
// window reading counts or rows is never held up by delivery.
//
// Every recording method throws mm::Error when the database cannot be written.
class RunDatabase final : public host::RunStore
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

    // The rows whose copy is the Outbox's file `file`.
    struct CopyRow {
        QString runId;
        int row = 0;
        QString address;
        QString messageId;
    };
    QList<CopyRow> rowsOfCopy(const QString &file);

    // What the Outbox records, by the copy's file name in the Outbox.
    // The copy of `rows` of the run is being written to the Outbox as `file`.
    void handing(const QString &runId, const QList<int> &rows, const QString &file, const QString &messageId,
                 const QJsonObject &details = {});
    // The copy is in the Outbox.
    void queued(const QString &file);
    // The Outbox could not take the copy: its rows have none.
    void notQueued(const QString &file, const QString &reason);
    // An outcome of delivery, for the rows of the copy `outcome.id`.
    void outcome(const host::DeliveryOutcome &outcome, RowReason reason = RowReason::None);
    // The user sent a copy in doubt again, or discarded it.
    void sentAgain(const QString &file);
    void discarded(const QString &file);
    // A copy of the Failed folder was queued again under a new name.
    void requeued(const QString &oldFile, const QString &newFile);

    // A write that changes nothing: throws when the database cannot be written.
    void probe();

    // Where a copy lies, as start-up finds it.
    enum class Found { Waiting, InDoubt, Failed, Gone };
    // Settles the rows the program stopped before it recorded: each row being handed over or
    // waiting whose copy `where` finds elsewhere. Returns how many rows changed.
    int reconcile(const std::function<Found(const QString &file)> &where);

private:
    RunDatabase(QString storeRoot, std::unique_ptr<sqlite::Connection> writer,
                std::unique_ptr<sqlite::Connection> reader);
    void migrate();
    void importJournals();
    // Runs `read` with the reader connection, under its mutex.
    template <typename Read>
    auto read(Read read);
    // Runs `write` in a transaction of the writer connection, under its mutex.
    template <typename Write>
    auto write(Write write);
    void setRows(const QString &file, RowState state, RowReason reason, const QString &reply, bool onlyOpen);

    QString m_storeRoot;
    std::mutex m_writeMutex;
    std::unique_ptr<sqlite::Connection> m_writer;   // null when opened for reading
    std::mutex m_readMutex;
    std::unique_ptr<sqlite::Connection> m_reader;
};

}   // namespace host::local

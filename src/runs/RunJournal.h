#pragma once

#include "host/Delivery.h"
#include "host/Result.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

// The journal of a mailing run, kept in the store: a folder per run under the runs folder with
//   run.json       what the run sends: subject, the rows' addresses, the send request;
//   template.eml   the message as it was sent;
//   journal.jsonl  one record per line, appended and flushed to disk before the step it names
//                  is taken, so a kill at any instant leaves a journal that says which rows
//                  have a copy.
// The add-in writes it; the add-in and the host read it.
namespace runs {

enum class RowState {
    NotSent,    // no copy was made for the row
    Handing,    // its copy was being handed to the Outbox when the run ended: it may be there
    Queued,     // its copy waits in the Outbox
    Deferred,   // the server will be tried again
    Delivered,
    Refused,   // refused for good: filed in Failed with the reply
    InDoubt,   // sent but no reply came: it may have arrived
};

// "not sent", "waiting", ...: the state as the lists show it, in the loaded language.
QString stateText(RowState state);
// The state in fixed English words, for files that other programs read.
QString stateName(RowState state);
// A row that did not get its copy for sure: refused, in doubt, or never sent.
bool failed(RowState state);

struct RunRow {
    QString address;
    RowState state = RowState::NotSent;
    QString messageId;
    QString reply;       // the server's reply, or why the row is in its state
    QDateTime time;      // of the last change
    QStringList cc;      // the Cc addresses its copy carried
    QStringList files;   // the file names of its own attachments
};

struct RunCounts {
    int rows = 0;
    int notSent = 0;
    int waiting = 0;   // queued or deferred
    int delivered = 0;
    int refused = 0;
    int inDoubt = 0;   // in doubt, or being handed over when the run ended
};

// A run as its journal tells it.
struct Run {
    QString id;
    QString folder;
    QDateTime created;
    QString subject;
    QJsonObject request;      // the sender's send request, as it stored it
    QList<RunRow> rows;       // in send-list order; row n of the journal is rows[n - 1]
    bool discarded = false;   // the user chose not to send the rest
    QString lastEnd;          // why the last pass over the rows ended: empty while one goes on

    RunCounts counts() const;
    // Rows without a copy remain and the user has not discarded them.
    bool unfinished() const { return !discarded && counts().notSent > 0; }
    // The 1-based rows a Continue sends: those without a copy, and with withInDoubt also those
    // whose copy may or may not have reached the server.
    QList<int> rowsToContinue(bool withInDoubt) const;
    QString templatePath() const;

    // Reads a run's folder; a torn last line (a kill while writing it) is ignored.
    static mm::Result<Run> read(const QString &folder);
    // Every run under runsFolder that can be read, newest first.
    static QList<Run> readAll(const QString &runsFolder);
};

// Appends records to a run's journal. Thread-safe: the run's worker records the copies it
// queues while the window thread records delivery outcomes.
class RunJournal
{
public:
    // A new run folder under runsFolder with run.json written; the template is saved by the
    // caller into templatePath(). Fails with the reason when the folder cannot be written.
    // sync: records that name a copy reach the disk before the copy is made (as the store does
    // with its messages); without it they are written, which a killed program does not lose.
    static mm::Result<std::shared_ptr<RunJournal>> create(const QString &runsFolder, const QString &subject,
                                                          const QStringList &addresses, const QJsonObject &request,
                                                          bool sync);
    // An existing run's journal, to go on appending.
    static mm::Result<std::shared_ptr<RunJournal>> open(const QString &folder, bool sync);

    QString id() const { return m_id; }
    QString folder() const { return m_folder; }
    QString templatePath() const;

    // Each throws mm::Error when the record cannot be written whole: the step it names must not
    // be taken then. rows are 1-based send-list rows.
    void handing(const QList<int> &rows);
    // details: what the copy carried for its row ("cc": addresses, "files": name, size and
    // hash of each of its own attachments), kept in the record.
    void queued(const QList<int> &rows, const QString &messageId, const QJsonObject &details = {});
    // The Outbox refused the copy the rows were being handed over in: they have none.
    void notQueued(const QList<int> &rows, const QString &reason);
    void outcome(const host::DeliveryOutcome &outcome);
    void ended(const QString &reason);
    void discarded();

private:
    RunJournal(QString folder, QString id, bool sync);
    // durable: on the disk before it returns (records a kill must find), else only written.
    void append(QJsonObject record, bool durable);

    QString m_folder;
    QString m_id;
    bool m_sync;
    std::mutex m_mutex;
    QFile m_file;
};

}   // namespace runs

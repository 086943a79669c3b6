#pragma once

#include "host/Runs.h"
#include "sending/PreSendCheck.h"
#include "sending/SendRequest.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace host::local {
class RunDatabase;
}
namespace sending {
class RowCopy;
}

// A list of any length, from its source into a run and from the run to the send engine, a
// batch of rows at a time: what is held in memory does not grow with the list.
namespace cli {

// Rows per batch: per BCC pack a whole number of packs.
int batchSize(bool perRecipient, int packSize);

// Writes a list's rows into a new run (RunDatabase::beginRun) as they are read, and checks
// them as the check before sending checks a list held whole: placeholders, empty values, files
// and Cc of each row, sizes, repeated addresses (by the run's own rows) and the suppression
// list. With oncePerAddress a repeated address is not written at all.
class RunListWriter
{
public:
    // plan: the run as the check sees it, its list without rows; copies: the run's copies.
    // suppressions: the store whose suppression list counts (for a dry run, the real one).
    RunListWriter(host::local::RunDatabase &runs, QString runId, sending::PlannedRun plan,
                  const sending::RowCopy &copies, bool oncePerAddress, host::RunStore &suppressions);

    // Takes the next row (address first); throws mm::Error when the run cannot be written.
    void add(QStringList row);
    // Writes the rows still held; then findings() tells of the whole list.
    void finish();

    const sending::PreSendFindings &findings() const { return m_findings; }
    // The list's addresses on the suppression list, each once.
    const QList<host::Suppression> &suppressed() const { return m_suppressed; }
    qint64 written() const { return m_written; }

private:
    void flush();
    void merge(const sending::PreSendFindings &batch);

    host::local::RunDatabase &m_runs;
    QString m_runId;
    sending::PlannedRun m_plan;
    const sending::RowCopy &m_copies;
    bool m_oncePerAddress;
    host::RunStore &m_suppressions;
    int m_batch;
    QList<QStringList> m_rows;   // read, not yet written
    bool m_first = true;
    qint64 m_written = 0;
    sending::PreSendFindings m_findings;
    QList<host::Suppression> m_suppressed;
};

// The rows a pass sends, a page at a time with their values: from the run's request when it
// holds its list (the dialog's runs), else from the run's rows.
class RunPages
{
public:
    // At most `limit` rows (0: all; below 0: none) of those a Continue sends.
    RunPages(host::local::RunDatabase &runs, QString runId, sending::SendRequest request, bool withInDoubt, int limit);

    // How many rows the pages hold in all.
    int total() const { return m_total; }
    // The request with the next page of rows as its list (SendList::numbers); none once all
    // were given.
    std::optional<sending::SendRequest> next();

private:
    host::local::RunDatabase &m_runs;
    QString m_runId;
    sending::SendRequest m_request;   // without rows
    QList<QStringList> m_kept;        // the request's own list, when it held one
    bool m_withInDoubt;
    int m_total = 0;
    int m_given = 0;
    int m_after = 0;   // the last row given
};

}   // namespace cli

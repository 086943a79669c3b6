/*
 * Moves a list into a run and out again in batches. RunListWriter gathers rows from add, and each
 * flush stores a batch, looks its addresses up in the suppression list, checks it and merges the
 * findings; finish must be called last, for the rows still held and the total. RunPages goes the
 * other way, asking the run for the next row numbers after the last one given and filling a copy
 * of the request with their values. Both size their batches with batchSize.
 */
#include "RunList.h"

#include "host/local/RunDatabase.h"
#include "sending/RowCopy.h"

#include <algorithm>
#include <limits>

namespace cli {
namespace {

constexpr int rowsPerBatch = 2000;
constexpr int addressesNamed = 3;   // as the check names them
constexpr int filesNamed = 10;

// Keeps `to` free of repeats and at `most` entries; what it already holds stays, so the earliest
// examples win.
void appendNew(QStringList &to, const QStringList &from, int most)
{
    for (const QString &each : from) {
        if (to.size() >= most)
            return;
        if (!to.contains(each))
            to.append(each);
    }
}

}   // namespace

// A full batch ends where a pack ends: packs of 300 give 6 * 300 = 1800 rows. A pack above 2000
// makes a batch of its own, as the max keeps at least one.
int batchSize(bool perRecipient, int packSize)
{
    if (perRecipient || packSize <= 0)
        return rowsPerBatch;
    return std::max(1, rowsPerBatch / packSize) * packSize;
}

RunListWriter::RunListWriter(host::local::RunDatabase &runs, QString runId, sending::PlannedRun plan,
                             const sending::RowCopy &copies, bool oncePerAddress, host::RunStore &suppressions)
    : m_runs(runs),
      m_runId(std::move(runId)),
      m_plan(std::move(plan)),
      m_copies(copies),
      m_oncePerAddress(oncePerAddress),
      m_suppressions(suppressions),
      m_batch(batchSize(m_plan.perRecipient, m_plan.packSize))
{
    m_rows.reserve(m_batch);
}

void RunListWriter::add(QStringList row)
{
    m_rows.append(std::move(row));
    if (m_rows.size() >= m_batch)
        flush();
}

void RunListWriter::finish()
{
    // The total is set after this flush, because the first merge replaces m_findings as a whole.
    // It is capped at the largest int, while m_written keeps the full count.
    flush();
    m_findings.totalRows = int(std::min<qint64>(m_written, std::numeric_limits<int>::max()));
}

void RunListWriter::flush()
{
    if (m_rows.isEmpty())
        return;
    // Returns the positions in this batch whose address the run already had or that repeat within
    // it.
    const QList<int> repeated = m_runs.addRows(m_runId, m_rows, m_oncePerAddress);
    if (m_oncePerAddress) {   // those rows are not in the run
        // Removed from the back so that the positions still to come stay right: for 1 and 3, row 3
        // goes first.
        for (auto at = repeated.crbegin(); at != repeated.crend(); ++at)
            m_rows.removeAt(*at);
    } else {
        m_findings.duplicateRows += int(repeated.size());
        for (int at : repeated) {
            const QString address = m_rows.at(at).value(0).trimmed();
            if (m_findings.duplicateAddresses.size() <= addressesNamed   // one more than named says "…"
                && !m_findings.duplicateAddresses.contains(address, Qt::CaseInsensitive))
                m_findings.duplicateAddresses.append(address);
        }
    }
    // Counted after the removal, so rows dropped as repeats are not in it.
    m_written += m_rows.size();

    QStringList addresses;
    addresses.reserve(m_rows.size());
    for (const QStringList &row : std::as_const(m_rows))
        addresses.append(row.value(0));
    for (const host::Suppression &entry : m_suppressions.suppressedAmong(addresses)) {
        // The same address can come up in several batches; comparing without case keeps it listed
        // once.
        const bool known = std::any_of(m_suppressed.cbegin(), m_suppressed.cend(), [&](const host::Suppression &each) {
            return each.address.compare(entry.address, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            m_suppressed.append(entry);
    }

    // The plan borrows the batch for the check and is emptied again below, so one batch at most is
    // held.
    m_plan.list.rows = std::move(m_rows);
    merge(sending::checkBeforeSending(m_plan, &m_copies));
    m_rows = {};
    m_rows.reserve(m_batch);
    m_plan.list.rows = {};
}

// The findings of one batch added to those of the batches before: what the templates and the
// message show is told by the first, what rows show is counted over all. Repeated addresses are
// the run's own count: a batch sees only itself.
void RunListWriter::merge(const sending::PreSendFindings &batch)
{
    // flush has already counted this batch's repeats, so they are saved across the assignment that
    // takes over everything else.
    if (m_first) {
        m_first = false;
        const int duplicateRows = m_findings.duplicateRows;
        const QStringList duplicateAddresses = m_findings.duplicateAddresses;
        m_findings = batch;
        m_findings.duplicateRows = duplicateRows;
        m_findings.duplicateAddresses = duplicateAddresses;
        return;
    }
    for (const sending::PreSendFindings::EmptyField &field : batch.empty) {
        auto found = std::find_if(m_findings.empty.begin(), m_findings.empty.end(),
                                  [&](const auto &each) { return each.field == field.field; });
        if (found == m_findings.empty.end()) {
            m_findings.empty.append(field);
            continue;
        }
        found->rows += field.rows;
        appendNew(found->firstAddresses, field.firstAddresses, addressesNamed);
    }
    m_findings.missingFileRows += batch.missingFileRows;
    appendNew(m_findings.missingFiles, batch.missingFiles, filesNamed);
    m_findings.invalidCcRows += batch.invalidCcRows;
    appendNew(m_findings.invalidCc, batch.invalidCc, addressesNamed);
    m_findings.ccOverLimitRows += batch.ccOverLimitRows;
    appendNew(m_findings.ccOverLimit, batch.ccOverLimit, addressesNamed);
    m_findings.copies += batch.copies;
    m_findings.oversizeCopies += batch.oversizeCopies;
    appendNew(m_findings.oversize, batch.oversize, filesNamed);
    // The largest pack of all batches, not a sum.
    m_findings.packRecipients = std::max(m_findings.packRecipients, batch.packRecipients);
}

RunPages::RunPages(host::local::RunDatabase &runs, QString runId, sending::SendRequest request, bool withInDoubt,
                   int limit)
    : m_runs(runs),
      m_runId(std::move(runId)),
      m_request(std::move(request)),
      m_kept(std::move(m_request.list.rows)),
      m_withInDoubt(withInDoubt)
{
    // The rows now live in m_kept, so the copy of m_request made for each page stays small.
    m_request.list.rows.clear();
    // A negative limit leaves the total at 0, so next gives nothing at all; 0 keeps the full
    // count.
    if (limit >= 0)
        m_total = m_runs.countToSend(m_runId, withInDoubt);
    if (limit > 0)
        m_total = std::min(m_total, limit);
}

std::optional<sending::SendRequest> RunPages::next()
{
    if (m_given >= m_total)
        return std::nullopt;
    // With 4500 rows and no packs the pages hold 2000, 2000 and 500.
    QList<int> numbers = m_runs.rowsToSend(
        m_runId, m_withInDoubt, m_after,
        std::min(batchSize(m_request.perRecipient(), m_request.packSize), m_total - m_given));
    if (numbers.isEmpty())
        return std::nullopt;
    m_given += int(numbers.size());
    m_after = numbers.last();
    sending::SendRequest page = m_request;
    if (m_kept.isEmpty()) {
        page.list.rows = m_runs.rowValues(m_runId, numbers);
    } else {
        // Row numbers start at 1, positions in the list at 0.
        for (int number : std::as_const(numbers))
            page.list.rows.append(m_kept.value(number - 1));
    }
    page.list.numbers = std::move(numbers);
    return page;
}

}   // namespace cli

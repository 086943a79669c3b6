#include "RunResultsModel.h"

#include "language/Language.h"

#include <QIODevice>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace runs {
namespace {

// The order here, in csvColumns and in the cases of cell() must agree; a new column has to be
// added to all three.
constexpr std::array columnTitles{Text::ResultsColumnAddress, Text::ResultsColumnState, Text::ResultsColumnReply,
                                  Text::ResultsColumnTime,    Text::ResultsColumnCc,    Text::ResultsColumnFiles};
// The saved CSV is read by other programs and scripts: its column names and state words stay
// these English ones whatever language the window shows.
const QStringList csvColumns{u"Address"_s, u"State"_s, u"Server reply"_s, u"Time"_s, u"Cc"_s, u"Attachments"_s};

// Quotes a field when a comma, quote or line break would split it, and doubles the quotes inside:
// 5" pipe becomes "5"" pipe".
QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

// "2027-01-04 18:06:02" in local time. The zone's offset is looked up once per minute of time
// and thread: each lookup reads the system's zone file, a file system call per row of a run.
QString localText(const QDateTime &utc)
{
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local int offset = 0;
    const qint64 ms = utc.toMSecsSinceEpoch();
    const qint64 at = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (at != minute) {
        minute = at;
        offset = utc.toLocalTime().offsetFromUtc();
    }
    return QDateTime::fromMSecsSinceEpoch(ms + qint64(offset) * 1000, Qt::UTC).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString cell(const RunRow &row, int column, const QString &state, const QString &reply)
{
    switch (column) {
    case 0: return row.address;
    case 1: return state;
    case 2: return reply;
    case 3: return row.time.isValid() ? localText(row.time) : QString();
    case 4: return row.cc.join(u"; "_s);
    case 5: return row.files.join(u"; "_s);
    }
    return {};
}

}   // namespace

// The store is kept by reference and must outlive the model. No rows are loaded yet.
RunResultsModel::RunResultsModel(host::RunStore &store, QString runId, QObject *parent)
    : QAbstractTableModel(parent), m_store(store), m_runId(std::move(runId))
{
    const auto run = m_store.run(m_runId);
    m_known = run.has_value();
    if (run)
        m_run = *run;
}

void RunResultsModel::refresh()
{
    // Taken before the counts are replaced; the comparison below decides between a full reset and
    // a mere repaint.
    const int before = shownCount();
    m_run.counts = m_store.counts(m_runId);
    m_pages.clear();
    m_pageAfter.clear();
    const int after = shownCount();
    if (after != before) {
        beginResetModel();
        endResetModel();
    } else if (after > 0) {   // the view fetches again only the rows it shows
        emit dataChanged(index(0, 0), index(after - 1, columnCount() - 1));
    }
}

void RunResultsModel::setOnlyFailed(bool onlyFailed)
{
    // The filter and the caches change inside the reset, so the view cannot ask for rows by the
    // old count.
    beginResetModel();
    m_onlyFailed = onlyFailed;
    m_pages.clear();
    m_pageAfter.clear();
    endResetModel();
}

int RunResultsModel::shownCount() const
{
    const host::RunCounts &counts = m_run.counts;
    // Has to match the number of rows the filter selects: if it is too high, the last lines stay
    // blank; if too low, rows are missing.
    return m_onlyFailed ? counts.notSent + counts.refused + counts.inDoubt + counts.bounced : counts.rows;
}

// The pointer leads into a cached page, so use it at once: refresh() and setOnlyFailed() discard
// the pages.
const RunRow *RunResultsModel::rowAt(int index) const
{
    const int page = index / pageSize;
    if (!m_pages.contains(page)) {
        if (m_onlyFailed) {   // a page starts after the last row of the page before it
            if (m_pageAfter.isEmpty())
                m_pageAfter.append(0);
            // Row numbers of failed rows have gaps, so a page's start is known only once the page
            // before it is loaded. A jump to page 3 with an empty cache loads pages 0, 1 and 2
            // first.
            while (m_pageAfter.size() <= page) {
                const int known = int(m_pageAfter.size()) - 1;
                const QList<RunRow> rows = m_store.rows(m_runId, filter(), m_pageAfter.at(known), pageSize);
                if (rows.isEmpty())
                    return nullptr;
                m_pages.insert(known, rows);
                m_pageAfter.append(rows.last().number);
            }
            if (!m_pages.contains(page))
                m_pages.insert(page, m_store.rows(m_runId, filter(), m_pageAfter.at(page), pageSize));
        } else {   // every row: page p holds the rows after p * pageSize
            // Relies on numbers running from 1 without gaps: if pageSize were 100, index 250 would
            // be on page 2, rows 201 to 300, at offset 50.
            m_pages.insert(page, m_store.rows(m_runId, filter(), page * pageSize, pageSize));
        }
    }
    const QList<RunRow> &rows = m_pages[page];
    const int offset = index % pageSize;
    return offset < rows.size() ? &rows.at(offset) : nullptr;
}

QList<int> RunResultsModel::failedRows() const
{
    QList<int> numbers;
    int after = 0;
    for (;;) {
        // Asks for failed rows whatever filter the table has. The walk ends because each block
        // starts after the last number seen.
        const QList<RunRow> rows = m_store.rows(m_runId, host::RowFilter::Failed, after, 4096);
        if (rows.isEmpty())
            return numbers;
        for (const RunRow &row : rows)
            numbers.append(row.number);
        after = rows.last().number;
    }
}

bool RunResultsModel::writeCsv(QIODevice &device) const
{
    if (device.write((csvColumns.join(u',') + u"\r\n"_s).toUtf8()) < 0)
        return false;
    int after = 0;
    for (;;) {
        // Follows the table's filter and includes rows the view never loaded. Text is built per
        // block, so a long run is not held in memory whole.
        const QList<RunRow> rows = m_store.rows(m_runId, filter(), after, 4096);
        if (rows.isEmpty())
            return true;
        QString text;
        for (const RunRow &row : rows) {
            QStringList fields;
            for (int column = 0; column < csvColumns.size(); ++column)
                fields.append(csvField(cell(row, column, stateName(row.state), replyText(row))));
            text += fields.join(u',') + u"\r\n"_s;
        }
        if (device.write(text.toUtf8()) < 0)
            return false;
        after = rows.last().number;
    }
}

int RunResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownCount();
}

int RunResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnTitles.size());
}

QVariant RunResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const RunRow *row = rowAt(index.row());
    if (!row)
        return {};
    return cell(*row, index.column(), stateText(row->state), replyText(*row));
}

QVariant RunResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The range check comes before at(), which throws for an index outside the array.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(columnTitles.size()))
        return {};
    return LangText(columnTitles.at(section));
}

}   // namespace runs

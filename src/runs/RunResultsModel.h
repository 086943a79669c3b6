#pragma once

#include "RunTexts.h"

#include <QAbstractTableModel>
#include <QHash>

class QIODevice;

namespace runs {

// The rows of one run as the Results window lists them: address, state, server reply, time;
// all of them or only those that did not get their copy. The rows come from the store a page
// at a time as the view shows them: a refresh reads the counts and drops the pages, so its
// cost follows what is shown, not the size of the run.
class RunResultsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    RunResultsModel(host::RunStore &store, QString runId, QObject *parent = nullptr);

    // The run's counts read again; the rows shown are fetched again as the view asks for them.
    void refresh();
    const host::RunSummary &run() const { return m_run; }
    bool known() const { return m_known; }
    void setOnlyFailed(bool onlyFailed);

    // Every row of the run that did not get its copy for sure, in order.
    QList<int> failedRows() const;
    // The shown rows as CSV (RFC 4180, header line, CRLF), with English column names and states,
    // written page by page; false when the device refused a write.
    bool writeCsv(QIODevice &device) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    static constexpr int pageSize = 256;
    host::RowFilter filter() const { return m_onlyFailed ? host::RowFilter::Failed : host::RowFilter::All; }
    int shownCount() const;
    const RunRow *rowAt(int index) const;

    host::RunStore &m_store;
    QString m_runId;
    host::RunSummary m_run;
    bool m_known = false;
    bool m_onlyFailed = false;
    mutable QHash<int, QList<RunRow>> m_pages;   // by page number
    mutable QList<int> m_pageAfter;              // the row number each page starts after, as far as fetched
};

}   // namespace runs

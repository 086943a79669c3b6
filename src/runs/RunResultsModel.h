#pragma once

#include "RunJournal.h"

#include <QAbstractTableModel>

namespace runs {

// The rows of one run as the Results window lists them: address, state, server reply, time;
// all of them or only those that did not get their copy.
class RunResultsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RunResultsModel(QObject *parent = nullptr);

    void setRun(Run run);
    const Run &run() const { return m_run; }
    void setOnlyFailed(bool onlyFailed);

    // The 1-based send-list rows shown.
    const QList<int> &shownRows() const { return m_shown; }
    // The shown rows as CSV (RFC 4180, header line, CRLF), with English column names and states.
    QByteArray toCsv() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void select();
    // state: the row's state as the cell shows it.
    QString cell(const RunRow &row, int column, const QString &state) const;

    Run m_run;
    bool m_onlyFailed = false;
    QList<int> m_shown;
};

// "Delivered 12, refused 1, waiting 3, in doubt 0, not sent 84", in the loaded language.
QString countsText(const RunCounts &counts);

}   // namespace runs

#pragma once

#include "RunResultsModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace runs {

// The Results of a mailing run: every row with its state and the server's reply, only the
// failed ones on request, saved as CSV; "Send again to these" when the caller can send.
class RunResultsWindow final : public QDialog
{
    Q_OBJECT

public:
    // sendAgain: starts a new run over the given rows; none: the button is not shown.
    using SendAgain = std::function<void(const host::RunSummary &run, const QList<int> &rows)>;
    RunResultsWindow(host::RunStore &store, const QString &runId, SendAgain sendAgain, QWidget *parent = nullptr);

    // Reads the run's counts again and the rows shown (delivery goes on after the run).
    void refresh();
    QString runId() const { return m_model.run().id; }
    RunResultsModel &model() { return m_model; }

    // Writes the shown rows; false with the reason in error.
    bool saveCsv(const QString &path, QString *error) const;

private:
    void saveAsked();

    SendAgain m_sendAgain;
    RunResultsModel m_model;
    QLabel *m_counts;
    QCheckBox *m_onlyFailed;
    QTableView *m_table;
    QPushButton *m_sendAgainButton;
};

}   // namespace runs

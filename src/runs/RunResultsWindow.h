#pragma once

#include "RunResultsModel.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace host {
struct SettingsStore;
}   // namespace host

namespace runs {

// The Results of a mailing run: every row with its state and the server's reply, only the
// failed ones on request, saved as CSV; "Send again to these" when the caller can send. The
// columns fit the rows first shown; widths the user sets are kept in the settings store, when
// there is one, for the next Results window.
class RunResultsWindow final : public QDialog
{
    Q_OBJECT

public:
    // sendAgain: starts a new run over the given rows; none: the button is not shown.
    using SendAgain = std::function<void(const host::RunSummary &run, const QList<int> &rows)>;
    // settings: where the column widths are kept; null: not kept.
    RunResultsWindow(host::RunStore &store, const QString &runId, SendAgain sendAgain,
                     host::SettingsStore *settings = nullptr, QWidget *parent = nullptr);

    // Reads the run's counts again and the rows shown (delivery goes on after the run).
    void refresh();
    QString runId() const { return m_model.run().id; }
    RunResultsModel &model() { return m_model; }

    // Writes the shown rows; false with the reason in error.
    bool saveCsv(const QString &path, QString *error) const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void saveAsked();
    // The kept widths, or else widths that fit the first rows.
    void sizeColumns();

    SendAgain m_sendAgain;
    host::SettingsStore *m_settings;
    bool m_widthsChanged = false;   // by the user, since the window opened
    RunResultsModel m_model;
    QLabel *m_counts;
    QCheckBox *m_onlyFailed;
    QTableView *m_table;
    QPushButton *m_sendAgainButton;
};

}   // namespace runs

#pragma once

#include "Progress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace sending {

// The progress window of a send run: a text, a bar, Stop and Close. Close stays disabled until
// the run has ended; DelayClose then closes it after a delay, and it deletes itself when
// closed. While the run goes on, Stop, Escape and closing the window only ask it to stop: the
// window stays until the run has ended, so the engine never writes to a window that is gone.
class dlgProgress final : public QDialog, public Progress
{
    Q_OBJECT

public:
    explicit dlgProgress(QWidget *parent = nullptr);

    void setText(const QString &text) override;
    void setDetail(const QString &detail) override;
    void setMaximum(int maximum) override;
    int maximum() const override;
    void setValue(int value) override;
    // The run has ended: Close can be pressed, Stop no more.
    void enableClose();
    // Closes the window after nSeconds seconds (16-bit milliseconds: at most 32 s). Throws
    // mm::Error (overflow) when nSeconds * 1000 does not fit into 16 bits.
    void DelayClose(qint16 nSeconds);
    bool stopRequested() const override { return m_stopRequested; }

    QTimer *timer() const { return ctlTimer; }

    // The delivery counts of the run, below the detail; updated while delivery goes on.
    void setSummary(const QString &summary);
    // Shows the Results button.
    void offerResults();

    // Escape: stops a run that goes on, closes the window after it.
    void reject() override;

signals:
    void resultsRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestStop();
    void showSoon();
    void showPending();
    void fitTexts();

    QLabel *lblProgress;
    QLabel *lblDetail;
    QLabel *lblSummary;
    QProgressBar *ctlProgress;
    QPushButton *cmdClose;
    QPushButton *cmdStop;
    QPushButton *cmdResults;
    QLabel *picProgress;
    QTimer *ctlTimer;

    // Painting every row of a fast run would cost more than sending it: what the engine sets
    // is shown at once, then at most every 50 ms; the outcome shows at once.
    QString m_text;
    int m_value = 0;
    QElapsedTimer m_lastShown;
    QTimer m_showTimer;
    bool m_running = true;
    std::atomic<bool> m_stopRequested = false;   // read by the run's worker thread
};

}   // namespace sending

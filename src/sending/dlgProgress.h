#pragma once

#include "Progress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace sending {

// The progress window of a send run: a text, a bar and Close, which stays disabled until
// the run has ended; then the window closes itself after a delay. Deletes itself when closed.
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
    void enableClose() override;
    // Throws mm::Error (overflow) when nSeconds * 1000 does not fit into 16 bits.
    void DelayClose(qint16 nSeconds) override;

    QTimer *timer() const { return ctlTimer; }

private:
    void showSoon();
    void showPending();

    QLabel *lblProgress;
    QLabel *lblDetail;
    QProgressBar *ctlProgress;
    QPushButton *cmdClose;
    QLabel *picProgress;
    QTimer *ctlTimer;

    // Painting every row of a fast run would cost more than sending it: what the engine sets
    // is shown at once, then at most every 50 ms; the outcome shows at once.
    QString m_text;
    int m_value = 0;
    QElapsedTimer m_lastShown;
    QTimer m_showTimer;
};

} // namespace sending

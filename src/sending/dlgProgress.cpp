/*
 * Shows a run's progress and turns attempts to close the window into a stop request while the run
 * goes on. Text and bar values are stored first and painted by showPending(), at once or through
 * m_showTimer, whereas detail and summary go straight to their labels. m_running starts as true
 * and decides what Escape and closing do; enableClose() ends that state and has to come before
 * DelayClose() can really close the window. The setters touch widgets and so belong on the GUI
 * thread.
 */
#include "dlgProgress.h"

#include "host/Error.h"
#include "language/Language.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sending {
namespace {

// An envelope with a motion line: the window's picture.
QPixmap envelopePicture()
{
    QPixmap picture(56, 40);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2b, 0x57, 0x9a), 2));
    painter.setBrush(QColor(0xe8, 0xf0, 0xfb));
    const QRectF body(14, 8, 38, 26);
    painter.drawRect(body);
    painter.drawPolyline(QPolygonF{body.topLeft(), QPointF(body.center().x(), body.top() + 14), body.topRight()});
    // Three strokes left of the envelope, from x = 2 to 10, while its body starts at 14.
    for (int y : {14, 21, 28})
        painter.drawLine(QPointF(2, y), QPointF(10, y));
    return picture;
}

}   // namespace

dlgProgress::dlgProgress(QWidget *parent)
    : QDialog(parent),
      lblProgress(new QLabel(this)),
      lblDetail(new QLabel(this)),
      lblSummary(new QLabel(this)),
      ctlProgress(new QProgressBar(this)),
      cmdClose(new QPushButton(this)),
      cmdStop(new QPushButton(this)),
      cmdResults(new QPushButton(this)),
      picProgress(new QLabel(this)),
      ctlTimer(new QTimer(this))
{
    setObjectName(u"dlgProgress"_s);
    lblProgress->setObjectName(u"lblProgress"_s);
    lblDetail->setObjectName(u"lblDetail"_s);
    ctlProgress->setObjectName(u"ctlProgress"_s);
    cmdClose->setObjectName(u"cmdClose"_s);
    cmdStop->setObjectName(u"cmdStop"_s);
    lblSummary->setObjectName(u"lblSummary"_s);
    cmdResults->setObjectName(u"cmdResults"_s);
    picProgress->setObjectName(u"picProgress"_s);
    ctlTimer->setObjectName(u"ctlTimer"_s);
    // The window deletes itself, so it has to be created with new, and pointers to it are dead
    // once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);

    setWindowTitle(u"Corvane Mass Mail "_s + LangText(Text::ProgressCaption));
    cmdClose->setText(LangText(Text::Close));
    cmdClose->setEnabled(false);
    cmdStop->setText(LangText(Text::ProgressStop));
    picProgress->setPixmap(envelopePicture());
    lblProgress->setMinimumWidth(360);
    lblProgress->setWordWrap(true);
    lblDetail->setWordWrap(true);
    lblDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDetail->hide();
    lblSummary->setWordWrap(true);
    lblSummary->hide();
    cmdResults->setText(LangText(Text::ProgressResults));
    cmdResults->hide();
    ctlProgress->setValue(0);
    ctlTimer->setSingleShot(true);

    auto *top = new QHBoxLayout;
    top->addWidget(picProgress, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(lblProgress);
    texts->addWidget(lblDetail);
    texts->addWidget(lblSummary);
    texts->addWidget(ctlProgress);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdResults);
    buttons->addStretch();
    buttons->addWidget(cmdStop);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);

    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(50);
    connect(&m_showTimer, &QTimer::timeout, this, &dlgProgress::showPending);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdStop, &QPushButton::clicked, this, &dlgProgress::requestStop);
    connect(cmdResults, &QPushButton::clicked, this, &dlgProgress::resultsRequested);
    // close() still passes through closeEvent(), so a tick during the run asks for a stop and
    // leaves the window open.
    connect(ctlTimer, &QTimer::timeout, this, &QDialog::close);   // the tick does what Close does
}

void dlgProgress::setText(const QString &text)
{
    m_text = text;
    showSoon();
}

void dlgProgress::showSoon()
{
    // The first call paints at once. With another at 10 ms the timer starts and fires at about 60
    // ms; a call at 30 ms just replaces the stored text, which that tick then shows. A call after
    // more than 50 ms paints directly.
    if (!m_lastShown.isValid() || m_lastShown.hasExpired(m_showTimer.interval()))
        showPending();
    else if (!m_showTimer.isActive())
        m_showTimer.start();
}

void dlgProgress::showPending()
{
    // A tick still waiting would paint the same values again.
    m_showTimer.stop();
    lblProgress->setText(m_text);
    ctlProgress->setValue(m_value);
    m_lastShown.start();
    fitTexts();
}

// Wrapped texts take more lines at this width: the window grows so that none is cut or covered.
void dlgProgress::fitTexts()
{
    // The layout is brought up to date first, so that the height is worked out from the new texts.
    // The window grows but does not shrink here, and a result of -1, for a layout whose height
    // does not depend on its width, changes nothing.
    layout()->activate();
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void dlgProgress::setDetail(const QString &detail)
{
    lblDetail->setText(detail);
    // An empty text hides the label, so it takes no room in the layout.
    lblDetail->setVisible(!detail.isEmpty());
    fitTexts();
}

void dlgProgress::setSummary(const QString &summary)
{
    lblSummary->setText(summary);
    lblSummary->setVisible(!summary.isEmpty());
    fitTexts();
}

void dlgProgress::offerResults()
{
    cmdResults->show();
}

void dlgProgress::setMaximum(int maximum)
{
    ctlProgress->setMaximum(maximum);
    // QProgressBar ignores a value above its maximum, so it is limited here: with m_value 80 and a
    // maximum of 50 the bar shows 50. m_value itself stays 80.
    ctlProgress->setValue(qMin(m_value, maximum));
}

int dlgProgress::maximum() const
{
    return ctlProgress->maximum();
}

void dlgProgress::setValue(int value)
{
    m_value = value;
    showSoon();
}

void dlgProgress::enableClose()
{
    // The last text and value are painted now instead of waiting for the timer.
    showPending();
    m_running = false;
    cmdStop->setEnabled(false);
    cmdClose->setEnabled(true);
}

void dlgProgress::requestStop()
{
    // Sets a flag that the run has to poll through stopRequested(). Nothing in this class takes
    // the request back, and asking twice changes nothing.
    m_stopRequested = true;
    cmdStop->setEnabled(false);
}

void dlgProgress::reject()
{
    if (m_running)
        requestStop();
    else
        QDialog::reject();
}

void dlgProgress::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        requestStop();
        // An accepted event would close the window and, with WA_DeleteOnClose, delete it during
        // the run.
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), which by now passes on to QDialog::reject().
    QDialog::closeEvent(event);
}

void dlgProgress::DelayClose(qint16 nSeconds)
{
    // Multiplied as int, so the range can be tested before the timer is touched: 32 gives 32000
    // and fits under 32767, 33 gives 33000 and throws. After a throw, a delay already running goes
    // on unchanged.
    const int milliseconds = int(nSeconds) * 1000;
    if (milliseconds > std::numeric_limits<qint16>::max())
        throw mm::Error(u"Overflow: a delay of %1 seconds is too long."_s.arg(nSeconds));
    if (milliseconds < 0)
        throw mm::Error(u"A delay of %1 seconds is not possible."_s.arg(nSeconds));
    // Zero is allowed and closes the window as soon as the event loop runs again; a further call
    // restarts the delay.
    ctlTimer->setInterval(milliseconds);
    ctlTimer->start();
}

}   // namespace sending

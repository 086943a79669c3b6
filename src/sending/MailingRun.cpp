/*
 * Runs one pass of a mailing on a worker thread and carries its progress back to the window
 * thread. The pass leaves its outcome in m_result, which is to be read after finished(). Text and
 * bar value wait in two fields under m_mutex, from which one queued event takes the latest.
 */
#include "MailingRun.h"

#include <QThread>

namespace sending {

ProgressEnd progressEnd(const PassResult &result, const host::RunCounts &counts)
{
    if (result.stopped || !result.error.isEmpty())
        return ProgressEnd::StayOpen;
    // Deferred copies do not count as awaited: with waiting 3 and deferred 1 two answers are still
    // due, with 1 and 1 none is.
    if (counts.waiting > counts.deferred)
        return ProgressEnd::Wait;
    return counts.delivered == counts.rows ? ProgressEnd::CloseSoon : ProgressEnd::StayOpen;
}

template <typename Call>
void ProgressRelay::post(Call call)
{
    if (m_context)
        QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

// Queues one event that shows the latest text and value, unless one is on its way already.
void ProgressRelay::postShown()
{
    // Needs m_mutex held by the caller, as setText and setValue do.
    if (m_shownPending)
        return;
    m_shownPending = true;
    post([this] {
        QString text;
        int value;
        {
            const std::lock_guard lock(m_mutex);
            // A null text and -1 mean nothing new, so a change of the bar alone leaves the text
            // standing. The window is called after the lock is released, so the worker need not
            // wait for it.
            text = std::exchange(m_text, QString());
            value = std::exchange(m_value, -1);
            m_shownPending = false;
        }
        if (!text.isNull())
            m_window.setText(text);
        if (value >= 0)
            m_window.setValue(value);
    });
}

void ProgressRelay::setText(const QString &text)
{
    const std::lock_guard lock(m_mutex);
    m_text = text;
    postShown();
}

void ProgressRelay::setDetail(const QString &detail)
{
    post([&window = m_window, detail] { window.setDetail(detail); });
}

void ProgressRelay::setMaximum(int maximum)
{
    m_maximum = maximum;
    post([&window = m_window, maximum] { window.setMaximum(maximum); });
}

void ProgressRelay::setValue(int value)
{
    const std::lock_guard lock(m_mutex);
    m_value = value;
    postShown();
}

MailingRun::MailingRun(host::ObjectFactory &factory, host::RunStore &runs, std::shared_ptr<host::MailItem> templ,
                       SendRequest request, host::RunSummary run, QList<int> rows, QObject *progressContext,
                       Progress &progress, QObject *parent)
    : QObject(parent),
      m_factory(factory),
      m_runs(runs),
      m_templ(std::move(templ)),
      m_request(std::move(request)),
      m_run(std::move(run)),
      m_rows(std::move(rows)),
      m_relay(progressContext, progress)
{
}

MailingRun::~MailingRun()
{
    // The worker uses the members through this, so it must have ended before they go.
    stopAndWait();
}

void MailingRun::start()
{
    m_thread = QThread::create([this] {
        SendPorts ports{m_factory, m_runs, m_relay};
        m_result = SendMassMail(ports, m_templ, m_request, m_run, m_rows);
    });
    m_thread->setObjectName(QStringLiteral("MailingRun"));
    connect(m_thread, &QThread::finished, this, [this] {
        if (!m_thread)
            return;   // stopAndWait already took it
        m_thread->deleteLater();
        m_thread = nullptr;
        emit finished();
    });
    m_thread->start();
}

void MailingRun::stopAndWait()
{
    if (!m_thread)
        return;
    m_relay.stop();
    m_thread->wait();
    delete m_thread;
    // With m_thread null the slot in start() does nothing, so a pass ended here emits no
    // finished().
    m_thread = nullptr;
}

}   // namespace sending

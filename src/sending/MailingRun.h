#pragma once

#include "Progress.h"
#include "SendMassMail.h"
#include "SendRequest.h"
#include "host/Runs.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

namespace sending {

// The progress window as the worker thread sees it: changes are queued into the window's thread
// and dropped once the window is gone; a stop is read from the window or from stop(). The text
// and the bar of every row are not each worth an event: the latest of them goes, one event at a
// time.
class ProgressRelay final : public Progress
{
public:
    // window: the Progress that context (a QObject of the window thread) is.
    ProgressRelay(QObject *context, Progress &window) : m_context(context), m_window(window) {}

    void setText(const QString &text) override;
    void setDetail(const QString &detail) override;
    void setMaximum(int maximum) override;
    int maximum() const override { return m_maximum; }
    void setValue(int value) override;
    bool stopRequested() const override { return m_stop || m_window.stopRequested(); }

    void stop() { m_stop = true; }

private:
    template <typename Call>
    void post(Call call);
    void postShown();

    QPointer<QObject> m_context;
    std::mutex m_mutex;   // guards the two below
    QString m_text;       // the text and bar value not shown yet
    int m_value = -1;
    bool m_shownPending = false;
    Progress &m_window;
    std::atomic<int> m_maximum = 0;
    std::atomic<bool> m_stop = false;
};

// What the progress window does once a pass over the rows has ended, by the run's counts.
enum class ProgressEnd {
    Wait,        // copies of the run wait for the server's first answer: decided when they have it
    CloseSoon,   // every row of the run was delivered without a fault: nothing left to read
    StayOpen,    // a row was refused, is in doubt, waits for a later attempt or got no copy, or the
                 // pass was stopped or failed
};
ProgressEnd progressEnd(const PassResult &result, const host::RunCounts &counts);

// One pass of a mailing run over its rows on a worker thread. Lives in the window thread:
// finished() is emitted there once the worker has ended.
class MailingRun final : public QObject
{
    Q_OBJECT

public:
    MailingRun(host::ObjectFactory &factory, host::RunStore &runs, std::shared_ptr<host::MailItem> templ,
               SendRequest request, host::RunSummary run, QList<int> rows, QObject *progressContext, Progress &progress,
               QObject *parent = nullptr);
    ~MailingRun() override;   // stops the pass and waits for it

    void start();
    // Stops after the copy in hand; returns at once.
    void stop() { m_relay.stop(); }
    // Stops after the copy in hand and waits for the worker to end.
    void stopAndWait();

    const SendRequest &request() const { return m_request; }
    const host::RunSummary &run() const { return m_run; }
    const PassResult &result() const { return m_result; }

signals:
    void finished();

private:
    host::ObjectFactory &m_factory;
    host::RunStore &m_runs;
    std::shared_ptr<host::MailItem> m_templ;
    SendRequest m_request;
    host::RunSummary m_run;
    QList<int> m_rows;
    ProgressRelay m_relay;
    PassResult m_result;
    QThread *m_thread = nullptr;
};

}   // namespace sending

#pragma once

#include "host/Runs.h"
#include "sending/SendMassMail.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace activitylog {
class ActivityLog;
}
namespace host {
class AddInInstance;
class Application;
class MailItem;
struct DeliveryOutcome;
}   // namespace host
namespace dialog {
struct Prompts;
}
namespace runs {
class RunResultsWindow;
}   // namespace runs
namespace sending {
class MailingRun;
class dlgProgress;
struct SendRequest;
}   // namespace sending

namespace addin {

// What the send command takes from the add-in's connection.
struct SendCommandPorts {
    host::Application &application;
    host::AddInInstance &addIn;   // object creation by name and the settings store
    dialog::Prompts &prompts;
    std::function<QString()> logFolder;   // where the activity log lies (read at each use)
};

// The add-in's mailings: a click of its button, the run it starts on a worker thread with its
// progress window, unfinished runs offered again, and the Results windows. The host's store
// records each row's state; this class creates the runs and reads them. One run goes at a time.
// Throws nothing.
class SendCommand final : public QObject
{
    Q_OBJECT

public:
    explicit SendCommand(SendCommandPorts ports, QObject *parent = nullptr);
    ~SendCommand() override;   // a run going on stops after the copy in hand; the rest stays for Continue

    // One click of the add-in's button: loads the language, writes the log start, offers the
    // unfinished runs, then takes the active window's message as the template, shows the sending
    // dialog and starts the run it asks for.
    void click();
    // An outcome of the host's delivery (already recorded by the store): refused recipients go to
    // the activity log, and the views follow.
    void delivered(const host::DeliveryOutcome &outcome);
    // Each unfinished run in turn, with Continue / Discard / Later; true when one was continued,
    // and while the question is already on screen (a second offer meanwhile asks nothing).
    bool offerUnfinishedRuns();

    bool running() const { return m_run != nullptr; }

private:
    void runClick(activitylog::ActivityLog &log);
    void startRun(std::shared_ptr<host::MailItem> templ, sending::SendRequest request, host::RunSummary run,
                  QList<int> rows);
    void runFinished();
    void continueRun(const host::RunSummary &run, bool withInDoubt);
    void sendAgain(const host::RunSummary &run, const QList<int> &rows);
    std::shared_ptr<host::MailItem> templateOf(const host::RunSummary &run);
    // The run's request with its list, read from the run's rows when the request holds none.
    sending::SendRequest requestWithList(const host::RunSummary &run, const QJsonObject &request);
    host::RunStore &runs();
    void showResults(const QString &runId);
    // The progress window's counts and the Results windows read again; once the pass of the
    // progress window's run has ended and its copies were answered, the window closes soon or stays.
    void refreshViews();
    void tell(const QString &text);

    SendCommandPorts m_ports;
    std::unique_ptr<sending::MailingRun> m_run;        // the run going on; null when none
    std::shared_ptr<host::MailItem> m_composed;        // its message window's message; null when continued
    std::unique_ptr<activitylog::ActivityLog> m_log;   // the click's log, ended with the run
    QPointer<sending::dlgProgress> m_progress;
    QString m_progressRun;     // the id of the run m_progress shows
    bool m_offering = false;   // an unfinished run's question is on screen
    // How the pass m_progress shows ended, until its window decided whether it closes by itself.
    std::optional<sending::PassResult> m_progressEnded;
    QList<QPointer<runs::RunResultsWindow>> m_results;
    QTimer m_refresh;   // delivery outcomes come fast: the views follow at most every half second
};

}   // namespace addin

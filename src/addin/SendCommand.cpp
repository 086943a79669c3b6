/*
 * Takes a mass mailing from the click in a message window to the last answer of the mail server,
 * one run at a time. A click offers runs left unfinished, then shows the sending dialog, records
 * the request as a run in the store and starts a worker on a copy of the message. Continuing an
 * old run and sending chosen rows again end in the same startRun. When the worker signals its end,
 * runFinished records the reason and ends the log, while the progress window may stay for late
 * answers. Delivery outcomes only log refusals and start a timer, whose tick reads the counts from
 * the store again. m_run both owns the worker and marks that a run is going on.
 */
#include "SendCommand.h"

#include "dialog/DialogContext.h"
#include "dialog/LanguageList.h"
#include "dialog/Prompts.h"
#include "dialog/dlgSend.h"
#include "host/AddIn.h"
#include "host/Error.h"
#include "language/Language.h"
#include "log/ActivityLog.h"
#include "runs/RunResultsModel.h"
#include "runs/RunResultsWindow.h"
#include "sending/MailingRun.h"
#include "sending/dlgProgress.h"

#include <QDebug>
#include <QJsonObject>
#include <QLocale>
#include <QScopedValueRollback>

#include <exception>

#include <limits>
#include <numeric>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace addin {
namespace {

// Besides being the title of message boxes, this is the key under which the language setting is
// looked up, so another text here would miss the stored choice.
const QString appName = u"Corvane Mass Mailer"_s;
const QString sentFolderName = u"Corvane Mass Mailer"_s;

// The first direct sub-folder of Sent Items named exactly "Corvane Mass Mailer", or null.
std::shared_ptr<host::Folder> addInSentFolder(host::Application &application)
{
    auto sentItems = application.GetNamespace(u"MAPI"_s).GetDefaultFolder(host::olFolderSentMail);
    host::FolderCollection &folders = sentItems->Folders();
    // Items are numbered from 1 to Count() inclusive; with no sub-folder the loop does not run.
    for (int i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        if (folder->Name() == sentFolderName)
            return folder;
    }
    // Null is an ordinary result: the callers then leave the message's save folder as it is, and
    // no folder is made here.
    return nullptr;
}

// Loads the language of the settings. When its file fails to load or lacks texts, English is
// loaded instead with a message, so the Configuration tab stays reachable to choose another;
// without English either it says why in English (no language is loaded then).
bool loadLanguage(SendCommandPorts &ports)
{
    const QString language = ports.addIn.settings().GetSetting(appName, u"Settings"_s, u"Language"_s, u"ENGLISH"_s);
    QString failure;
    try {
        language::LoadCompleteLanguageFile(language);
        dialog::followLanguageInQt();
        return true;
    } catch (const mm::Error &error) {
        // Both messages below quote this first failure; the error of the English attempt itself is
        // dropped.
        failure = error.description();
    }
    try {
        language::LoadCompleteLanguageFile(u"ENGLISH"_s);
        dialog::followLanguageInQt();
        // Comes after the English load, because LangText needs a loaded language.
        ports.prompts.message(dialog::Icon::Exclamation, appName,
                              LangText(Text::LanguageFallback, QStringList{language, failure}));
        return true;
    } catch (const mm::Error &) {
        // Written out as a literal, since no language is loaded that LangText could draw on.
        ports.prompts.message(
            dialog::Icon::Exclamation, appName,
            u"The language \"%1\" cannot be loaded, so the mass mail dialog cannot open.\n%2"_s.arg(language, failure));
        return false;
    }
}

// Runs a step; an error it raises is shown in a plain box.
template <typename Step>
void guarded(dialog::Prompts &prompts, Step step)
{
    // Errors of these two kinds end here, but what the step did before throwing stays done.
    // Callers that must know whether it succeeded look at the state afterwards, as click() does
    // with m_run.
    try {
        step();
    } catch (const mm::Error &error) {
        prompts.message(dialog::Icon::None, QString(), error.description());
    } catch (const std::exception &error) {
        prompts.message(dialog::Icon::None, QString(), QString::fromLocal8Bit(error.what()));
    }
}

}   // namespace

SendCommand::SendCommand(SendCommandPorts ports, QObject *parent) : QObject(parent), m_ports(std::move(ports))
{
    // Together with the isActive() test in delivered(), this groups outcomes: those at 0, 100 and
    // 400 ms share the one refresh at 500 ms.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &SendCommand::refreshViews);
}

// The run must go before the progress window, which it was given a reference to. The windows have
// no parent, so they are deleted by hand; the QPointer of a window already gone is null, and
// deleting null does nothing.
SendCommand::~SendCommand()
{
    m_run.reset();   // stops after the copy in hand and waits: the store says what is left
    for (const auto &window : std::as_const(m_results))
        delete window.data();
    delete m_progress.data();
}

void SendCommand::tell(const QString &text)
{
    m_ports.prompts.message(dialog::Icon::Exclamation, appName, text);
}

void SendCommand::click()
{
    // Tested before a log is opened, because m_log may still belong to the run going on and would
    // be replaced below.
    if (m_run) {
        tell(LangText(Text::RunInProgress));
        return;
    }
    if (!loadLanguage(m_ports))
        return;
    auto log = std::make_unique<activitylog::ActivityLog>(m_ports.logFolder());
    guarded(m_ports.prompts, [&] {
        log->TrimActivityLog();
        log->WriteLogStart();
        // Kept only once the start line is written: if trimming or writing throws, this click
        // leaves m_log unset and no end line follows.
        m_log = std::move(log);
        runClick(*m_log);
    });
    // A started run keeps the log open beyond this method, and runFinished writes the end line. A
    // cancelled dialog or an error shown by the guard comes here with m_run null.
    if (!m_run && m_log) {   // no run started: the click ends here
        guarded(m_ports.prompts, [&] { m_log->WriteLogEnd(); });
        m_log.reset();
    }
}

void SendCommand::runClick(activitylog::ActivityLog &log)
{
    // True also when the question is already on screen. If continuing a run failed, the result is
    // false and the click goes on to the dialog.
    if (offerUnfinishedRuns())
        return;
    const auto inspector = m_ports.application.ActiveInspector();
    if (!inspector)
        throw mm::Error(LangText(Text::NoActiveMessageWindow));
    // The cast gives null for an item of another kind, so one test covers that and a missing item.
    const auto templ = std::dynamic_pointer_cast<host::MailItem>(inspector->CurrentItem());
    if (!templ)
        throw mm::Error(LangText(Text::ActiveWindowNoMail));
    if (auto folder = addInSentFolder(m_ports.application))
        templ->setSaveSentMessageFolder(std::move(folder));

    dialog::DialogContext context{m_ports.addIn.settings(), m_ports.prompts, log, m_ports.addIn.factory()};
    auto dlg = std::make_unique<dialog::dlgSend>(context);
    dlg->Form_Load();
    dlg->exec();
    // The dialog closed without a request to send; nothing has been stored so far.
    if (!dlg->sendRequest())
        return;
    // Copied out before the dialog is destroyed, since the request has to outlive it.
    sending::SendRequest request = *dlg->sendRequest();
    dlg.reset();
    request.isHTML = inspector->EditorType() == host::olEditorHTML;
    // Done before toJson() below, so that a later Continue, which reads the stored request and
    // does not call this again, works from the prepared one.
    sending::prepareUnsubscribe(request, m_ports.application.SendingAccount().address);

    auto created = runs().createRun(templ->Subject(), request.addresses(), request.toJson());
    // createRun reports failure as a value; throwing hands it to the guard in click(). No copy has
    // been made at this point.
    if (!created)
        throw mm::Error(created.error() + u'\n' + LangText(Text::NothingSentMessageOpen));
    // Rows whose address is on the suppression list were left out as the run was made.
    const QList<int> rows = runs().rowsToContinue(created->id, false);
    // Kept for runFinished, which deletes it if copies went. Continued and repeated runs do not
    // set it, as they work from a stored template.
    m_composed = templ;
    // The run works on a copy: the message window stays the user's while the run goes on.
    startRun(templ->Copy(), std::move(request), std::move(created).value(), rows);
}

void SendCommand::startRun(std::shared_ptr<host::MailItem> templ, sending::SendRequest request, host::RunSummary run,
                           QList<int> rows)
{
    auto *window = new sending::dlgProgress;   // deletes itself when closed
    // A QPointer: it becomes null when the window deletes itself, so each later use tests it
    // first.
    m_progress = window;
    m_progressRun = run.id;
    // Forgets how an earlier pass ended; otherwise refreshViews would judge that end by the counts
    // of the new run.
    m_progressEnded.reset();
    // The id is captured by value, so this window still opens its own run's results after
    // m_progressRun has moved on to another run.
    connect(window, &sending::dlgProgress::resultsRequested, this, [this, id = run.id] { showResults(id); });
    window->show();
    m_run = std::make_unique<sending::MailingRun>(m_ports.addIn.factory(), runs(), std::move(templ), std::move(request),
                                                  std::move(run), std::move(rows), window, *window);
    // Connected before start(), so that the end of a very short run is not missed.
    connect(m_run.get(), &sending::MailingRun::finished, this, &SendCommand::runFinished);
    m_run->start();
}

void SendCommand::runFinished()
{
    // Moved out first: running() is false from here on, while the object still lives to give its
    // result and id.
    std::unique_ptr<sending::MailingRun> run = std::move(m_run);
    const sending::PassResult &result = run->result();
    // An error outranks a stop: a pass with both is recorded with its error text.
    const QString reason = !result.error.isEmpty() ? result.error
        : result.stopped                           ? u"stopped at the user's request"_s
                                                   : u"completed"_s;
    try {
        runs().ended(run->run().id, reason);
    } catch (const mm::Error &error) {
        // Only a warning, so that the message, the log and the window below are still brought to
        // their end.
        qWarning().noquote() << error.description();
    }
    // The composed message goes once copies of it went (a draft leaves Drafts); with none it
    // stays for the user.
    if (m_composed && result.sent > 0)
        guarded(m_ports.prompts, [&] { m_composed->Delete(); });
    // Let go even when nothing was sent and it was not deleted; otherwise the end of a later
    // continued run could delete this message.
    m_composed.reset();
    // Null when the run did not come from a click, for example one started by sendAgain.
    if (m_log)
        guarded(m_ports.prompts, [&] { m_log->WriteLogEnd(); });
    m_log.reset();

    if (m_progress) {
        m_progress->enableClose();
        m_progress->offerResults();
        // Set before the refresh, which weighs it against the counts. The direct call matters when
        // the last answer came before the pass ended: no further outcome might then start the
        // timer.
        m_progressEnded = result;
        refreshViews();
    }
    run.release()->deleteLater();   // this slot runs in its signal
}

void SendCommand::delivered(const host::DeliveryOutcome &outcome)
{
    if (outcome.runId.isEmpty())
        return;
    // A refusal that names no recipient concerns the whole copy and gives one line with its
    // subject. A refusal naming two recipients gives two lines, one for each address, and no line
    // for the copy.
    const bool wholeCopy = outcome.kind == host::DeliveryOutcome::Kind::Refused && outcome.refused.isEmpty();
    if (!outcome.refused.isEmpty() || wholeCopy) {
        try {
            // Opened for this outcome alone, as answers may arrive after runFinished has let go of
            // m_log.
            const activitylog::ActivityLog log(m_ports.logFolder());
            for (const host::RecipientReply &refused : outcome.refused)
                log.LogRefusedRecipient(refused.address, refused.reply);
            if (wholeCopy)
                log.LogRefusedRecipient(LangText(Text::LogRefusedEveryRecipient, QStringList{outcome.subject}),
                                        outcome.reply);
        } catch (const mm::Error &error) {
            qWarning().noquote() << error.description();
        }
    }
    // A running timer is not started again: with outcomes less than 500 ms apart, each restart
    // would push the tick back and the views would stand still.
    if (!m_refresh.isActive())
        m_refresh.start();
}

host::RunStore &SendCommand::runs()
{
    return m_ports.application.Runs();
}

void SendCommand::refreshViews()
{
    if (m_progress && !m_progressRun.isEmpty()) {
        const host::RunCounts counts = runs().counts(m_progressRun);
        m_progress->setSummary(runs::countsText(counts));
        // Refusals and doubts come with the server's answers, after the last copy was queued.
        const sending::ProgressEnd end = m_progressEnded ? sending::progressEnd(*m_progressEnded, counts)
                                                         : sending::ProgressEnd::Wait;
        // While the verdict is Wait, the ended pass is kept for the next refresh. Any other
        // verdict is used once, so a window that is to stay is not closed by a later refresh.
        if (end != sending::ProgressEnd::Wait)
            m_progressEnded.reset();
        if (end == sending::ProgressEnd::CloseSoon)
            guarded(m_ports.prompts, [&] { m_progress->DelayClose(3); });
    }
    // Drops windows destroyed since the last call, so the loop can use each pointer without a
    // test.
    m_results.removeAll(nullptr);
    for (const auto &window : std::as_const(m_results))
        window->refresh();
}

void SendCommand::showResults(const QString &runId)
{
    m_results.removeAll(nullptr);
    for (const auto &window : std::as_const(m_results)) {
        // A run has one Results window at a time; asking again brings the existing one to the
        // front.
        if (window->runId() == runId) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
    // The callback captures this object, so the window must not outlive it; the destructor deletes
    // those still in m_results.
    auto *window = new runs::RunResultsWindow(
        runs(), runId, [this](const host::RunSummary &run, const QList<int> &rows) { sendAgain(run, rows); },
        &m_ports.addIn.settings());
    m_results.append(window);
    window->show();
}

bool SendCommand::offerUnfinishedRuns()
{
    // The question waits in an event loop of its own, where the offer made as the host starts, or
    // a click, may come: the run on screen is not offered a second time over it.
    if (m_offering)
        return true;
    // Sets the flag back on every way out, early returns and exceptions included; if it stayed
    // set, no run would be offered again.
    const QScopedValueRollback offering(m_offering, true);
    bool languageLoaded = false;
    for (const host::RunSummary &run : runs().runs()) {
        if (!run.unfinished() || (m_run && m_run->run().id == run.id))
            continue;
        // Loaded at the first run to be offered and once per call, so that with nothing unfinished
        // no language message can appear.
        if (!languageLoaded && !(languageLoaded = loadLanguage(m_ports)))
            return false;
        const host::RunCounts &counts = run.counts;
        // With 10 rows, 4 not sent and 1 in doubt, this text names 4 and 10; the paragraph and
        // check box added below name the 1. With none in doubt the label stays empty.
        QString text = LangText(
            Text::UnfinishedRunRows,
            QStringList{run.subject, QLocale().toString(counts.notSent), QLocale().toString(counts.rows)});
        QString checkLabel;
        if (counts.inDoubt > 0) {
            text += u"\n\n"_s + LangText(Text::UnfinishedRunInDoubt, QString::number(counts.inDoubt));
            checkLabel = LangText(Text::UnfinishedRunSendInDoubt, QString::number(counts.inDoubt));
        }
        bool withInDoubt = false;
        const int answer = m_ports.prompts.choice(dialog::Icon::None, LangText(Text::UnfinishedRunTitle), text,
                                                  {LangText(Text::UnfinishedRunContinue),
                                                   LangText(Text::UnfinishedRunDiscard),
                                                   LangText(Text::UnfinishedRunLater)},
                                                  checkLabel, &withInDoubt);
        // The answer is the button's place in the list: 0 continues, 1 discards, and any other
        // value leaves the run as it is and moves on to the next.
        if (answer == 0) {
            guarded(m_ports.prompts, [&] { continueRun(run, withInDoubt); });
            // The guard may have shown an error instead of starting the run, so the result comes
            // from m_run. Either way the remaining runs are not offered this time.
            return running();
        }
        if (answer == 1)
            guarded(m_ports.prompts, [&] { runs().discardRun(run.id); });
    }
    return false;
}

std::shared_ptr<host::MailItem> SendCommand::templateOf(const host::RunSummary &run)
{
    // Built from the file recorded with the run, so it does not depend on the original message
    // window still being open.
    auto templ = m_ports.application.CreateItemFromTemplate(run.templatePath);
    if (auto folder = addInSentFolder(m_ports.application))
        templ->setSaveSentMessageFolder(std::move(folder));
    return templ;
}

void SendCommand::continueRun(const host::RunSummary &run, bool withInDoubt)
{
    const QJsonObject request = runs().request(run.id);
    // An empty request is treated as one that could not be read; the guard around the caller shows
    // the error before any window opens.
    if (request.isEmpty())
        throw mm::Error(LangText(Text::UnfinishedRunJournalNotOpened, QStringList{run.subject}));
    // Must come before rowsToContinue() below, so that the rows to send are chosen with these
    // addresses already left out.
    runs().leaveOutSuppressed(run.id);   // addresses suppressed since the run began
    startRun(templateOf(run), requestWithList(run, request), run, runs().rowsToContinue(run.id, withInDoubt));
}

sending::SendRequest SendCommand::requestWithList(const host::RunSummary &run, const QJsonObject &request)
{
    sending::SendRequest send = sending::SendRequest::fromJson(request);
    if (send.list.rows.isEmpty()) {   // a run of corvane-send keeps the values with its rows
        // The limit is 32767: a run of 32767 rows goes on, one of 32768 throws.
        if (run.counts.rows > std::numeric_limits<qint16>::max())   // the dialog's lists are this long at most
            throw mm::Error(LangText(Text::ContinueTooLong, QStringList{QLocale().toString(run.counts.rows), run.id}));
        // Row numbers start at 1, so 3 rows give 1, 2, 3. All rows are read, not just those left
        // to send, because the row numbers passed to startRun count within the whole list.
        QList<int> all(run.counts.rows);
        std::iota(all.begin(), all.end(), 1);
        send.list.rows = runs().rowValues(run.id, all);
    }
    return send;
}

void SendCommand::sendAgain(const host::RunSummary &run, const QList<int> &rows)
{
    // A Results window can ask for this while another run is going on.
    if (m_run) {
        tell(LangText(Text::RunInProgressSendAgain));
        return;
    }
    guarded(m_ports.prompts, [&] {
        if (!loadLanguage(m_ports))
            return;
        sending::SendRequest request = sending::SendRequest::fromJson(runs().request(run.id));
        if (request.list.rows.isEmpty()) {   // a run of corvane-send keeps the values with its rows
            request.list.rows = runs().rowValues(run.id, rows);
        } else {
            // The new list holds just the chosen rows and so numbers them afresh: rows 2 and 5
            // become 1 and 2. Row numbers start at 1, hence the row - 1, and each must lie within
            // the stored list, as QList::at() requires.
            QList<QStringList> chosen;
            for (int row : rows)
                chosen.append(request.list.rows.at(row - 1));
            request.list.rows = chosen;
        }
        sending::prepareUnsubscribe(request, m_ports.application.SendingAccount().address);
        auto created = runs().createRun(run.subject, request.addresses(), request.toJson());
        if (!created)
            throw mm::Error(created.error());
        // Numbers of the new run, not those passed in as rows. The template below still comes from
        // the old run's file.
        const QList<int> left = runs().rowsToContinue(created->id, false);
        startRun(templateOf(run), std::move(request), std::move(created).value(), left);
    });
}

}   // namespace addin

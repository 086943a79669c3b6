#include "SendCommand.h"

#include "dialog/DialogContext.h"
#include "dialog/Prompts.h"
#include "dialog/dlgSend.h"
#include "host/AddIn.h"
#include "host/Error.h"
#include "language/Language.h"
#include "log/ActivityLog.h"
#include "runs/RunJournal.h"
#include "runs/RunResultsModel.h"
#include "runs/RunResultsWindow.h"
#include "sending/MailingRun.h"
#include "sending/dlgProgress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <exception>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace addin {
namespace {

const QString appName = u"Corvane Mass Mailer"_s;
const QString sentFolderName = u"Corvane Mass Mailer"_s;

// The first direct sub-folder of Sent Items named exactly "Corvane Mass Mailer", or null.
std::shared_ptr<host::Folder> addInSentFolder(host::Application &application)
{
    auto sentItems = application.GetNamespace(u"MAPI"_s).GetDefaultFolder(host::olFolderSentMail);
    host::FolderCollection &folders = sentItems->Folders();
    for (int i = 1; i <= folders.Count(); ++i) {
        auto folder = folders.Item(i);
        if (folder->Name() == sentFolderName)
            return folder;
    }
    return nullptr;
}

// Loads the language of the settings; says why not in English (no language is loaded then).
bool loadLanguage(SendCommandPorts &ports)
{
    const QString language = ports.addIn.settings().GetSetting(appName, u"Settings"_s, u"Language"_s, u"ENGLISH"_s);
    try {
        language::LoadLanguageFile(language);
        return true;
    } catch (const mm::Error &error) {
        ports.prompts.message(dialog::Icon::Exclamation, appName,
                              u"The language \"%1\" cannot be loaded, so the mass mail dialog cannot open.\n%2"_s.arg(
                                  language, error.description()));
        return false;
    }
}

// Runs a step; an error it raises is shown in a plain box.
template <typename Step>
void guarded(dialog::Prompts &prompts, Step step)
{
    try {
        step();
    } catch (const mm::Error &error) {
        prompts.message(dialog::Icon::None, QString(), error.description());
    } catch (const std::exception &error) {
        prompts.message(dialog::Icon::None, QString(), QString::fromLocal8Bit(error.what()));
    }
}

// Every row in [1, count].
QList<int> allRows(qsizetype count)
{
    QList<int> rows;
    rows.reserve(count);
    for (int row = 1; row <= count; ++row)
        rows.append(row);
    return rows;
}

}   // namespace

SendCommand::SendCommand(SendCommandPorts ports, QObject *parent) : QObject(parent), m_ports(std::move(ports))
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(500);
    connect(&m_refresh, &QTimer::timeout, this, &SendCommand::refreshViews);
}

SendCommand::~SendCommand()
{
    m_run.reset();   // stops after the copy in hand and waits: the journal says what is left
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
        m_log = std::move(log);
        runClick(*m_log);
    });
    if (!m_run && m_log) {   // no run started: the click ends here
        guarded(m_ports.prompts, [&] { m_log->WriteLogEnd(); });
        m_log.reset();
    }
}

void SendCommand::runClick(activitylog::ActivityLog &log)
{
    if (offerUnfinishedRuns())
        return;
    const auto inspector = m_ports.application.ActiveInspector();
    if (!inspector)
        throw mm::Error(LangText(Text::NoActiveMessageWindow));
    const auto templ = std::dynamic_pointer_cast<host::MailItem>(inspector->CurrentItem());
    if (!templ)
        throw mm::Error(LangText(Text::ActiveWindowNoMail));
    if (auto folder = addInSentFolder(m_ports.application))
        templ->setSaveSentMessageFolder(std::move(folder));

    dialog::DialogContext context{m_ports.addIn.settings(), m_ports.prompts, log, m_ports.addIn.factory()};
    auto dlg = std::make_unique<dialog::dlgSend>(context);
    dlg->Form_Load();
    dlg->exec();
    if (!dlg->sendRequest())
        return;
    sending::SendRequest request = *dlg->sendRequest();
    dlg.reset();
    request.isHTML = inspector->EditorType() == host::olEditorHTML;
    sending::prepareUnsubscribe(request, m_ports.application.SendingAccount().address);

    auto created = runs::RunJournal::create(m_ports.application.RunsFolder(), templ->Subject(), request.addresses(),
                                            request.toJson(), m_ports.application.SyncsToDisk());
    if (!created)
        throw mm::Error(created.error() + u'\n' + LangText(Text::NothingSentMessageOpen));
    const QList<int> rows = allRows(request.list.rows.size());
    m_composed = templ;
    // The run works on a copy: the message window stays the user's while the run goes on.
    startRun(templ->Copy(), std::move(request), std::move(created).value(), rows);
}

void SendCommand::startRun(std::shared_ptr<host::MailItem> templ, sending::SendRequest request,
                           std::shared_ptr<runs::RunJournal> journal, QList<int> rows)
{
    m_journals.insert(journal->id(), journal);
    auto *window = new sending::dlgProgress;   // deletes itself when closed
    m_progress = window;
    m_progressRun = journal->id();
    const QString folder = journal->folder();
    connect(window, &sending::dlgProgress::resultsRequested, this, [this, folder] { showResults(folder); });
    window->show();
    m_run = std::make_unique<sending::MailingRun>(m_ports.addIn.factory(), std::move(templ), std::move(request),
                                                  std::move(journal), std::move(rows), window, *window);
    connect(m_run.get(), &sending::MailingRun::finished, this, &SendCommand::runFinished);
    m_run->start();
}

void SendCommand::runFinished()
{
    std::unique_ptr<sending::MailingRun> run = std::move(m_run);
    const sending::PassResult &result = run->result();
    const QString reason = !result.error.isEmpty() ? result.error
        : result.stopped                           ? u"stopped at the user's request"_s
                                                   : u"completed"_s;
    try {
        run->journal()->ended(reason);
    } catch (const mm::Error &error) {
        qWarning().noquote() << error.description();
    }
    // The composed message goes once copies of it went; with none it stays for the user.
    if (m_composed && result.sent > 0)
        guarded(m_ports.prompts, [&] { m_composed->Close(host::olDiscard); });
    m_composed.reset();
    if (m_log)
        guarded(m_ports.prompts, [&] { m_log->WriteLogEnd(); });
    m_log.reset();

    if (m_progress) {
        m_progress->enableClose();
        m_progress->offerResults();
        const std::optional<runs::RunCounts> counts = refreshViews();
        const bool clean = result.error.isEmpty() && !result.stopped && counts && counts->notSent == 0
            && counts->refused == 0 && counts->inDoubt == 0;
        if (clean)   // every row delivered or waiting without a fault: nothing to read
            guarded(m_ports.prompts, [&] { m_progress->DelayClose(3); });
    }
    run.release()->deleteLater();   // this slot runs in its signal
}

void SendCommand::delivered(const host::DeliveryOutcome &outcome)
{
    if (outcome.runId.isEmpty())
        return;
    const auto target = journal(outcome.runId);
    if (!target)
        return;
    try {
        target->outcome(outcome);
        const bool wholeCopy = outcome.kind == host::DeliveryOutcome::Kind::Refused && outcome.refused.isEmpty();
        if (!outcome.refused.isEmpty() || wholeCopy) {
            const activitylog::ActivityLog log(m_ports.logFolder());
            for (const host::RecipientReply &refused : outcome.refused)
                log.LogRefusedRecipient(refused.address, refused.reply);
            if (wholeCopy)
                log.LogRefusedRecipient(LangText(Text::LogRefusedEveryRecipient, QStringList{outcome.subject}),
                                        outcome.reply);
        }
    } catch (const mm::Error &error) {
        qWarning().noquote() << error.description();
    }
    if (!m_refresh.isActive())
        m_refresh.start();
}

std::shared_ptr<runs::RunJournal> SendCommand::journal(const QString &runId)
{
    if (const auto open = m_journals.find(runId); open != m_journals.end())
        return *open;
    const QString folder = QDir(m_ports.application.RunsFolder()).filePath(runId);
    if (!QFileInfo::exists(folder))
        return nullptr;   // not a run of this store (or deleted)
    auto opened = runs::RunJournal::open(folder, m_ports.application.SyncsToDisk());
    if (!opened) {
        qWarning().noquote() << opened.error();
        return nullptr;
    }
    m_journals.insert(runId, opened.value());
    return std::move(opened).value();
}

std::optional<runs::RunCounts> SendCommand::refreshViews()
{
    std::optional<runs::RunCounts> shown;
    if (m_progress && !m_progressRun.isEmpty()) {
        if (const auto run = runs::Run::read(QDir(m_ports.application.RunsFolder()).filePath(m_progressRun))) {
            shown = run.value().counts();
            m_progress->setSummary(runs::countsText(*shown));
        }
    }
    m_results.removeAll(nullptr);
    for (const auto &window : std::as_const(m_results))
        window->refresh();
    return shown;
}

void SendCommand::showResults(const QString &runFolder)
{
    m_results.removeAll(nullptr);
    for (const auto &window : std::as_const(m_results)) {
        if (window->runFolder() == runFolder) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
    auto *window = new runs::RunResultsWindow(
        runFolder, [this](const runs::Run &run, const QList<int> &rows) { sendAgain(run, rows); });
    m_results.append(window);
    window->show();
}

bool SendCommand::offerUnfinishedRuns()
{
    bool languageLoaded = false;
    for (const runs::Run &run : runs::Run::readAll(m_ports.application.RunsFolder())) {
        if (!run.unfinished() || (m_run && m_run->journal()->id() == run.id))
            continue;
        if (!languageLoaded && !(languageLoaded = loadLanguage(m_ports)))
            return false;
        const runs::RunCounts counts = run.counts();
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
        if (answer == 0) {
            guarded(m_ports.prompts, [&] { continueRun(run, withInDoubt); });
            return running();
        }
        if (answer == 1) {
            if (const auto target = journal(run.id))
                guarded(m_ports.prompts, [&] { target->discarded(); });
        }
    }
    return false;
}

std::shared_ptr<host::MailItem> SendCommand::templateOf(const runs::Run &run)
{
    auto templ = m_ports.application.CreateItemFromTemplate(run.templatePath());
    if (auto folder = addInSentFolder(m_ports.application))
        templ->setSaveSentMessageFolder(std::move(folder));
    return templ;
}

void SendCommand::continueRun(const runs::Run &run, bool withInDoubt)
{
    const auto target = journal(run.id);
    if (!target)
        throw mm::Error(LangText(Text::UnfinishedRunJournalNotOpened, QStringList{run.subject}));
    startRun(templateOf(run), sending::SendRequest::fromJson(run.request), target, run.rowsToContinue(withInDoubt));
}

void SendCommand::sendAgain(const runs::Run &run, const QList<int> &rows)
{
    if (m_run) {
        tell(LangText(Text::RunInProgressSendAgain));
        return;
    }
    guarded(m_ports.prompts, [&] {
        if (!loadLanguage(m_ports))
            return;
        sending::SendRequest request = sending::SendRequest::fromJson(run.request);
        QList<QStringList> chosen;
        for (int row : rows)
            chosen.append(request.list.rows.at(row - 1));
        request.list.rows = chosen;
        sending::prepareUnsubscribe(request, m_ports.application.SendingAccount().address);
        auto created = runs::RunJournal::create(m_ports.application.RunsFolder(), run.subject, request.addresses(),
                                                request.toJson(), m_ports.application.SyncsToDisk());
        if (!created)
            throw mm::Error(created.error());
        startRun(templateOf(run), std::move(request), std::move(created).value(), allRows(chosen.size()));
    });
}

}   // namespace addin

/*
 * Previews the message with a tab's ticked rows, sends a test copy of one page to the sender, and
 * checks a whole run before it starts. Each path reads the open message window into a
 * MessageTemplate and combines it with rows and dialog choices into a PlannedRun. Preview and test
 * send turn that run into a CopyPreview. confirmRun passes it to a worker thread and asks the user
 * about the findings. It works on the shared send list model, which must already hold the rows,
 * and empties it unless the run may start.
 */
#include "FittedListView.h"
#include "PreviewWindow.h"
#include "contacts/PackSize.h"
#include "dlgSend.h"
#include "dlgSendUi.h"
#include "host/Application.h"
#include "host/ObjectFactory.h"
#include "language/Language.h"
#include "sending/CopyPreview.h"
#include "sending/RowCopy.h"
#include "sending/SendListModel.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <exception>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {

// The lambdas capture tab by value because the loop variable is gone when a click arrives. The
// work runs inside handleEvent, as the handlers can throw mm::Error, for instance when no message
// window is open.
void dlgSend::connectPreSend()
{
    for (int tab = 0; tab < int(ui->cmdPreview.size()); ++tab) {
        connect(ui->cmdPreview[tab], &QPushButton::clicked, this,
                [this, tab] { handleEvent([this, tab] { cmdPreview_Click(tab); }); });
        connect(ui->cmdSendTest[tab], &QPushButton::clicked, this,
                [this, tab] { handleEvent([this, tab] { cmdSendTest_Click(tab); }); });
    }
}

// Reads the window and account afresh on each call, so a result describes the message that was
// active at that moment. Throws mm::Error when there is no active window or it shows something
// other than a mail.
dlgSend::MessageTemplate dlgSend::messageTemplate() const
{
    const auto application = host::createObject<host::Application>(m_context.factory, host::progIdApplication);
    const auto window = application->ActiveInspector();
    if (!window)
        throw mm::Error(LangText(Text::NoMessageWindow));
    // The cast gives null for a contact or another kind of item, which is then reported like a
    // missing window.
    auto item = std::dynamic_pointer_cast<host::MailItem>(window->CurrentItem());
    if (!item)
        throw mm::Error(LangText(Text::NoMessageWindow));
    const host::SendingAccountInfo account = application->SendingAccount();
    return {std::move(item),
            window->EditorType() == host::olEditorHTML,
            account.name,
            account.address,
            account.recipientsPerMessage,
            account.messageSizeLimit};
}

// Row extras count only for a merge; otherwise empty ones take their place. The returned values
// fill PlannedRun by position, so their order must follow its members.
sending::PlannedRun dlgSend::plannedRun(const MessageTemplate &message, sending::SendList list, bool merge,
                                        bool perRecipient, const sending::RowExtras &extras) const
{
    // The way out as the send command readies it: the sender's address where none is typed.
    sending::SendRequest offer;
    offer.unsubscribe = unsubscribeChoice(perRecipient);
    sending::prepareUnsubscribe(offer, message.fromAddress);
    return {message.item->Subject(),
            message.isHTML ? message.item->HTMLBody() : message.item->Body(),
            std::move(list),
            merge,
            perRecipient,
            contacts::packSizeOf(ui->Text2->text()),
            message.recipientsPerMessage,
            merge ? extras : sending::RowExtras{},
            message.item->AssumedCharset(),
            message.messageSizeLimit,
            {},
            offer.unsubscribe};
}

// Tab 0 is the unmerged send, with one copy per recipient unless Option2 is checked. Tab 1 merges
// the checked contacts, and any other value merges the checked import results, the one case that
// passes extras.
sending::PlannedRun dlgSend::plannedRunOfTab(int tab, const MessageTemplate &message) const
{
    switch (tab) {
    case 0:
        return plannedRun(message, {contactColumnTitles(), checkedContacts(false)}, false, !ui->Option2->isChecked());
    case 1: return plannedRun(message, {m_contacts.list(0).headers(), checkedContacts(true)}, true, true);
    default: return plannedRun(message, {m_result.headers(), m_result.checkedRows()}, true, true, resultExtras());
    }
}

// Returns null after telling the user that no row is ticked; page is then left unchanged.
std::unique_ptr<sending::CopyPreview> dlgSend::previewOfTab(int tab, const MessageTemplate &message, int &page)
{
    sending::PlannedRun run = plannedRunOfTab(tab, message);
    if (run.list.rows.isEmpty()) {
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  LangText(Text::NoRecipientTickedPreview));
        return nullptr;
    }
    auto preview = std::make_unique<sending::CopyPreview>(message.item, message.isHTML, std::move(run),
                                                          ui->Text3->text());
    const QTreeView *rows = tab == 2 ? ui->lvwResult : ui->ListView1;
    // The preview opens at the row the user is on, found by the address in column 0. Without a
    // current row the lookup gets an empty string.
    page = preview->pageOf(rows->currentIndex().siblingAtColumn(0).data().toString());
    return preview;
}

void dlgSend::cmdPreview_Click(int tab)
{
    const MessageTemplate message = messageTemplate();
    int page = 0;
    const auto preview = previewOfTab(tab, message, page);
    if (!preview)
        return;
    const QString from = message.fromName.isEmpty() ? message.fromAddress
                                                    : u"%1 <%2>"_s.arg(message.fromName, message.fromAddress);
    // The window and its callback hold references to locals of this function. That works because
    // exec returns only once the window is closed.
    PreviewWindow window(
        *preview, from, page, [&](int shown) { handleEvent([&] { sendTest(*preview, message, shown); }); }, this);
    window.exec();
}

void dlgSend::cmdSendTest_Click(int tab)
{
    const MessageTemplate message = messageTemplate();
    int page = 0;
    if (const auto preview = previewOfTab(tab, message, page))
        sendTest(*preview, message, page);
}

// page counts from 0, while the text for a Bcc pack counts from 1: page 2 is reported as pack 3. A
// page with a problem throws before anything is sent.
void dlgSend::sendTest(const sending::CopyPreview &preview, const MessageTemplate &message, int page)
{
    const sending::PreviewPage shown = preview.page(page);
    if (!shown.problem.isEmpty())
        throw mm::Error(LangText(Text::PreviewNoCopy, QStringList{shown.problem}));
    sending::sendTestCopy(m_context.factory, preview.copy(page), message.fromAddress);
    const QString whose = shown.bcc.isEmpty() ? shown.to : LangText(Text::TestSentPackCopy, QString::number(page + 1));
    m_context.prompts.message(Icon::None, LangText(Text::TestSentTitle),
                              LangText(Text::TestSentText, QStringList{whose, message.fromAddress}));
}

// True means the run may start with the rows now in the model, possibly fewer than before. False
// and an exception both leave the model empty.
bool dlgSend::confirmRun(sending::SendRequest::Mode mode, const sending::RowExtras &extras)
{
    sending::SendListModel &list = *ui->ListView2Model;
    try {
        const MessageTemplate message = messageTemplate();
        const bool merge = mode == sending::SendRequest::Mode::Merged;
        sending::PlannedRun run = plannedRun(message, list.list(), merge, mode != sending::SendRequest::Mode::BccPacks,
                                             extras);
        const auto application = host::createObject<host::Application>(m_context.factory, host::progIdApplication);
        // A copy of the message: the worker reads it while the message window may change.
        const sending::RowCopy copies(message.item->Copy(), message.isHTML, merge, run.list.headers, run.extras);
        // The copies must be built before this call, since they take the headers and extras from
        // run, which is moved away here.
        const sending::PreSendFindings findings = checkInBackground(std::move(run), copies, application->Runs());
        if (findings.stopped) {
            list.setRows({});
            return false;
        }
        if (findings.isEmpty())
            return true;
        // The buttons are told apart by their place, so that no wording can make two of them alike.
        // A template with mistakes is never sent: Back alone.
        const bool offerOnce = !findings.blocked() && findings.duplicateRows > 0;
        const bool offerShow = !findings.suppressed.isEmpty();
        QStringList buttons;
        if (!findings.blocked()) {
            buttons.append(
                LangText(findings.missingFileRows > 0 ? Text::PreSendSendWithoutThem : Text::PreSendSendAnyway));
        }
        if (offerOnce)
            buttons.append(LangText(Text::PreSendSendOnce));
        if (offerShow)
            buttons.append(LangText(Text::PreSendShowSuppressed));
        buttons.append(LangText(Text::PreSendBack));
        // Show stands just before Back. With all four buttons the order is send, once, show, back,
        // so show is 2 and Back is 3; when blocked with suppressed addresses, show is 0 and Back
        // is 1. Without the button, -1 matches no place.
        const int show = offerShow ? int(buttons.size()) - 2 : -1;
        // Starting equal to show makes the loop ask at least once, even when show is -1.
        int pressed = show;
        while (pressed == show) {   // the suppressed addresses, then the same question again
            pressed = m_context.prompts.choice(Icon::Exclamation, LangText(Text::PreSendTitle), findings.text(),
                                               buttons);
            if (pressed == show) {
                m_context.prompts.message(Icon::None, LangText(Text::SuppressedListTitle), findings.suppressedText());
            }
        }
        // Place 1 is the send-once button whenever it is offered, because the send button then
        // always precedes it.
        if (offerOnce && pressed == 1)
            list.setRows(sending::withoutDuplicates(list.list()).rows);
        if (pressed != int(buttons.size()) - 1)   // Back is the last button
            return true;
    } catch (...) {   // the run does not start: the send list is empty again, as after Back
        list.setRows({});
        throw;
    }
    list.setRows({});
    return false;
}

// Blocks its caller but keeps the window painting through a local event loop. The worker uses this
// function's locals by reference, so the function must not return before the thread has ended.
sending::PreSendFindings dlgSend::checkInBackground(sending::PlannedRun run, const sending::RowCopy &copies,
                                                    host::RunStore &runs)
{
    const int total = int(run.list.rows.size());
    QProgressDialog progress(LangText(Text::PreSendChecking, QString::number(total)), LangText(Text::Cancel), 0, total,
                             this);
    progress.setObjectName(u"PreSendProgress"_s);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Otherwise reaching the total would reset and hide the dialog while the worker may still be
    // busy.
    progress.setAutoReset(false);
    // Both threads use these two during the check, hence atomics. findings and failed need none,
    // as they are read only after the wait below.
    std::atomic<int> done = 0;
    std::atomic<bool> stop = false;
    sending::PreSendFindings findings;
    std::exception_ptr failed;
    QEventLoop finished;
    QThread *worker = QThread::create([&] {
        try {
            // The suppression list is looked up here too: a long list is a long query.
            QStringList addresses;
            for (const QStringList &row : std::as_const(run.list.rows))
                addresses.append(row.value(0));
            // Must be filled before the check, which receives the same run.
            run.suppressed = runs.suppressedAmong(addresses);
            // Returning false asks the check to stop, so a cancel takes effect at its next
            // progress call.
            findings = sending::checkBeforeSending(run, &copies, [&](int rows, int) {
                done = rows;
                return !stop;
            });
        } catch (...) {
            // An exception leaving the thread function would end the program, so it is kept and
            // rethrown in the calling thread.
            failed = std::current_exception();
        }
    });
    connect(worker, &QThread::finished, &finished, &QEventLoop::quit);
    QTimer poll;
    // The worker only stores numbers; the dialog is touched here, in the window thread, every 100
    // ms.
    connect(&poll, &QTimer::timeout, &progress, [&] {
        progress.setValue(done);
        if (progress.wasCanceled())
            stop = true;
    });
    poll.start(100);
    worker->start();
    finished.exec();
    // The finished signal comes slightly before the thread has really ended, and deleting a
    // running QThread aborts the program.
    worker->wait();
    delete worker;
    if (failed)
        std::rethrow_exception(failed);
    return findings;
}

}   // namespace dialog

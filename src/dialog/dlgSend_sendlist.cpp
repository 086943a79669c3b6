/*
 * Turns the ticked rows of the three sending tabs into the send request the dialog leaves behind.
 * Each send button first sets the columns and checks the basic entries with startSendList(), then
 * appends its rows, then calls acceptSendRequest(). That method checks the unsubscribe entries,
 * asks confirmRun(), and only then stores m_sendRequest and hides the dialog. The unsubscribe
 * fields follow the current tab and the Bcc option, while m_unsubscribeWanted remembers the user's
 * own choice.
 */
#include "DialogSettings.h"
#include "SendRequestCheck.h"
#include "contacts/PackSize.h"
#include "dlgSend.h"
#include "dlgSendUi.h"
#include "inbox/ListUnsubscribe.h"
#include "language/Language.h"
#include "sending/SendListModel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace dialog {

void dlgSend::connectSendButtons()
{
    connect(ui->Command2, &QPushButton::clicked, this, [this] { handleEvent([this] { Command2_Click(); }); });
    connect(ui->Command9, &QPushButton::clicked, this, [this] { handleEvent([this] { Command9_Click(); }); });
    connect(ui->Command11, &QPushButton::clicked, this, [this] { handleEvent([this] { Command11_Click(); }); });
    for (QPushButton *close : {ui->Command3, ui->Command10, ui->Command12})
        connect(close, &QPushButton::clicked, this, &QDialog::reject);   // done() clears the send request
    // clicked comes from the user alone, while toggled would also follow the setChecked() in
    // showUnsubscribe() and overwrite the remembered wish.
    connect(ui->chkUnsubscribe, &QCheckBox::clicked, this, [this](bool on) {
        m_unsubscribeWanted = on;
        showUnsubscribe();
    });
    connect(ui->Option2, &QRadioButton::toggled, this, &dlgSend::showUnsubscribe);
}

void dlgSend::showUnsubscribe()
{
    const int tab = ui->SSTab1->currentIndex();
    ui->picUnsubscribe->setVisible(tab >= 0 && tab <= 2);   // the sending tabs
    // Bcc packs share one copy among several recipients, so the box is cleared and disabled for
    // them. m_unsubscribeWanted stays as it was: a wish of true shows as unticked here and as
    // ticked again once another tab or option is shown.
    const bool bcc = tab == 0 && ui->Option2->isChecked();
    ui->chkUnsubscribe->setEnabled(!bcc);
    ui->chkUnsubscribe->setChecked(!bcc && m_unsubscribeWanted);
    ui->chkUnsubscribe->setToolTip(bcc ? LangText(Text::UnsubscribeBccHint) : QString());
    const bool on = ui->chkUnsubscribe->isChecked();
    for (QWidget *field : std::initializer_list<QWidget *>{ui->lblUnsubscribeAddress, ui->txtUnsubscribeAddress,
                                                           ui->lblUnsubscribePage, ui->txtUnsubscribePage})
        field->setEnabled(on);
}

sending::SendRequest::Unsubscribe dlgSend::unsubscribeChoice(bool perRecipient) const
{
    return {perRecipient && ui->chkUnsubscribe->isChecked(),
            ui->txtUnsubscribeAddress->text().trimmed(),
            ui->txtUnsubscribePage->text().trimmed(),
            {}};
}

const sending::SendList &dlgSend::sendList() const
{
    return ui->ListView2Model->list();
}

// Must run before rows are appended, as it sets the columns they fill. On false the user has
// already been told what to correct, and the caller stops.
bool dlgSend::startSendList(const QStringList &headers)
{
    sending::SendListModel &list = *ui->ListView2Model;
    list.clearColumns();
    for (const QString &header : headers)
        list.addColumn(header);
    if (const auto text = sendRequestCheck(ui->Text2->text(), ui->Text3->text())) {
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  LangText(*text) + u"\r\n"_s + LangText(Text::CorrectOnBasicTab));
        return false;
    }
    return true;
}

// Goes through the folders in order, counted from 1. Column 0 is the address and must exist. A
// contact ticked in two folders gives two rows; duplicates are left for confirmRun() to find.
QList<QStringList> dlgSend::checkedContacts(bool withValues) const
{
    QList<QStringList> rows;
    for (qint16 number = 1; number <= m_contacts.FolderCount(); ++number) {
        const contacts::ContactListModel &contactList = m_contacts.list(number);
        for (int i = 0; i < contactList.rowCount(); ++i) {
            const contacts::ContactRow &row = contactList.row(i);
            if (!row.checked)
                continue;
            QStringList values{row.columns.front()};
            if (withValues)
                values = QStringList(row.columns.begin(), row.columns.end());
            rows.append(values);
        }
    }
    return rows;
}

void dlgSend::appendCheckedContacts(bool withValues)
{
    for (const QStringList &row : checkedContacts(withValues))
        ui->ListView2Model->appendRow(row);
}

void dlgSend::acceptSendRequest(sending::SendRequest::Mode mode, const sending::RowExtras &extras)
{
    // Nothing ticked: no run starts, so the composed message is not used up; the dialog stays.
    if (ui->ListView2Model->list().rows.isEmpty()) {
        m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle),
                                  LangText(Text::NoRecipientTickedSend));
        return;
    }
    // Read once, before the questions, so the choice that was checked is the one saved and sent.
    const sending::SendRequest::Unsubscribe unsubscribe = unsubscribeChoice(mode
                                                                            != sending::SendRequest::Mode::BccPacks);
    if (unsubscribe.on) {   // the address the send command puts in where none is typed
        const QString address = unsubscribe.address.isEmpty() ? senderAddress() : unsubscribe.address;
        if (const auto problem = inbox::ListUnsubscribe(address, unsubscribe.page).problem()) {
            ui->ListView2Model->setRows({});   // as after Back: nothing starts
            m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle), *problem);
            return;
        }
    }
    // From here on the run is decided. confirmRun() has emptied the list itself if it returned
    // false.
    if (!confirmRun(mode, extras))
        return;
    if (unsubscribe.on) {   // offered again with the next mailing
        // Stores the address as typed, not the sender's address used in its place, so an empty
        // field stays empty. A failed save is reported but does not hold up the mailing.
        if (const mm::Result<> saved = UnsubscribeSettings{unsubscribe.address, unsubscribe.page}.write(
                m_context.settings);
            !saved)
            m_context.prompts.message(Icon::Exclamation, LangText(Text::WarningTitle), saved.error());
    }
    sending::SendRequest request;
    request.unsubscribe = unsubscribe;
    // Read only now, because confirmRun() may have replaced the rows with a list without
    // duplicates.
    request.list = ui->ListView2Model->list();
    request.mode = mode;
    request.packSize = contacts::packSizeOf(ui->Text2->text());
    request.ownAddress = ui->Text3->text();
    request.extras = extras;
    m_sendRequest = std::move(request);
    // hide() ends the dialog without passing through done(), which would clear the request just
    // stored.
    hide();
}

// Sends without merging, so the rows hold the address alone. Option2 decides between Bcc packs and
// separate copies.
void dlgSend::Command2_Click()
{
    if (!startSendList(contactColumnTitles()))
        return;
    appendCheckedContacts(false);
    acceptSendRequest(ui->Option2->isChecked() ? sending::SendRequest::Mode::BccPacks
                                               : sending::SendRequest::Mode::Separately);
}

// Merging needs the values of the contact columns, so full rows are appended under the full
// headers.
void dlgSend::Command9_Click()
{
    if (!startSendList(m_contacts.list(0).headers()))
        return;
    appendCheckedContacts(true);
    acceptSendRequest(sending::SendRequest::Mode::Merged);
}

// Merges the imported rows, and is the one button that passes on the attachment and Cc choices of
// resultExtras().
void dlgSend::Command11_Click()
{
    if (!startSendList(m_result.headers()))
        return;
    for (const QStringList &row : m_result.checkedRows())
        ui->ListView2Model->appendRow(row);
    acceptSendRequest(sending::SendRequest::Mode::Merged, resultExtras());
}

}   // namespace dialog

#include "SendRequestCheck.h"
#include "contacts/PackSize.h"
#include "dlgSend.h"
#include "dlgSendUi.h"
#include "language/Language.h"
#include "sending/SendListModel.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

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
}

const sending::SendList &dlgSend::sendList() const
{
    return ui->ListView2Model->list();
}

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
    if (!confirmRun(mode, extras))
        return;
    sending::SendRequest request;
    request.list = ui->ListView2Model->list();
    request.mode = mode;
    request.packSize = contacts::packSizeOf(ui->Text2->text());
    request.ownAddress = ui->Text3->text();
    request.extras = extras;
    m_sendRequest = std::move(request);
    hide();
}

void dlgSend::Command2_Click()
{
    if (!startSendList(contactColumnTitles()))
        return;
    appendCheckedContacts(false);
    acceptSendRequest(ui->Option2->isChecked() ? sending::SendRequest::Mode::BccPacks
                                               : sending::SendRequest::Mode::Separately);
}

void dlgSend::Command9_Click()
{
    if (!startSendList(m_contacts.list(0).headers()))
        return;
    appendCheckedContacts(true);
    acceptSendRequest(sending::SendRequest::Mode::Merged);
}

void dlgSend::Command11_Click()
{
    if (!startSendList(m_result.headers()))
        return;
    for (const QStringList &row : m_result.checkedRows())
        ui->ListView2Model->appendRow(row);
    acceptSendRequest(sending::SendRequest::Mode::Merged, resultExtras());
}

}   // namespace dialog

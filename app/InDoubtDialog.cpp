/*
 * Lists the messages whose delivery got no answer and lets the user send the selected ones again
 * or discard them. The Outbox holds the truth: each action works on message identifiers, then fill
 * rebuilds the list from it. The dialog accepts itself once an action leaves nothing in doubt.
 * confirmSendAgain stands apart from the class, so the same question can be asked elsewhere.
 */
#include "InDoubtDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {

const QString inDoubtWarning = u"These messages were handed to the server, but no answer came: they may have "
                               "arrived. Sent again, they may arrive twice."_s;

// An empty selection returns false without a prompt, so callers need no check of their own.
bool confirmSendAgain(Prompts &prompts, QWidget *parent, int count)
{
    if (count == 0)
        return false;
    const QString question = count == 1 ? u"Send this message again?"_s : u"Send these %1 messages again?"_s.arg(count);
    return prompts.confirm(parent, u"Send again"_s, inDoubtWarning + u"\n\n"_s + question, u"Send Again"_s);
}

// The deliver function must be set: sendAgain calls it without a test, and an empty std::function
// would throw.
InDoubtDialog::InDoubtDialog(host::local::Outbox &outbox, Prompts &prompts, std::function<void()> deliver,
                             QWidget *parent)
    : QDialog(parent), m_outbox(outbox), m_prompts(prompts), m_deliver(std::move(deliver))
{
    setObjectName(u"InDoubtDialog"_s);
    setWindowTitle(u"Messages in doubt"_s);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(u"These messages were handed to the server, but no answer came: they may have arrived or "
                            "not. Look for them in the recipients' replies or ask the server's administrator; a "
                            "message sent again may arrive twice. Send them again, or discard them."_s,
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_list = new QListWidget(this);
    m_list->setObjectName(u"Messages"_s);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *again = buttons->addButton(u"Send &Again"_s, QDialogButtonBox::ActionRole);
    again->setObjectName(u"SendAgain"_s);
    QPushButton *drop = buttons->addButton(u"&Discard"_s, QDialogButtonBox::ActionRole);
    drop->setObjectName(u"Discard"_s);
    connect(again, &QPushButton::clicked, this, &InDoubtDialog::sendAgain);
    connect(drop, &QPushButton::clicked, this, &InDoubtDialog::discard);
    // The Close button has the reject role, so this connection is what makes it end the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    fill();
    resize(520, 300);
}

void InDoubtDialog::fill()
{
    m_list->clear();
    const QList<host::local::Outbox::Listed> messages = m_outbox.inDoubt();
    for (const host::local::Outbox::Listed &message : messages) {
        const QString subject = message.subject.isEmpty() ? u"(no subject)"_s : message.subject;
        // The three texts are put in by one arg call, so a "%2" inside a subject stays as it is
        // instead of being taken for a placeholder.
        auto *item = new QListWidgetItem(
            u"%1 \u2014 to %2\n    %3"_s.arg(subject, message.recipients.join(u", "_s), message.state.inDoubtReason),
            m_list);
        // The row carries its message's identifier, so the actions do not depend on row numbers or
        // on the text shown.
        item->setData(Qt::UserRole, message.id);
    }
    // Selects the first message, so the buttons have something to act on at once.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

QStringList InDoubtDialog::selectedIds() const
{
    QStringList ids;
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    for (const QListWidgetItem *item : selected)
        ids += item->data(Qt::UserRole).toString();
    return ids;
}

void InDoubtDialog::sendAgain()
{
    const QStringList ids = selectedIds();
    if (!confirmSendAgain(m_prompts, this, int(ids.size())))
        return;
    for (const QString &id : ids) {
        // A message that fails gives a warning and the loop goes on with the others.
        if (const auto resent = m_outbox.resend(id); !resent)
            m_prompts.warning(this, windowTitle(), resent.error());
    }
    // Called once after the loop, so delivery starts when the whole selection has been handled,
    // even if some messages failed.
    m_deliver();
    fill();
    if (m_list->count() == 0)
        accept();
}

void InDoubtDialog::discard()
{
    // The identifiers are collected before the loop starts, and the list is rebuilt only after it.
    // Unlike sending again, discarding asks no question first.
    for (const QString &id : selectedIds()) {
        if (const auto discarded = m_outbox.discard(id); !discarded)
            m_prompts.warning(this, windowTitle(), discarded.error());
    }
    fill();
    if (m_list->count() == 0)
        accept();
}

}   // namespace app

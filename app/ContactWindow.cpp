/*
 * Edits one contact card in a form and writes it to the store's contact folders. The place of the
 * card decides what Save does: without a file it adds a contact to the given folder, with a file
 * in the store it updates that card, and with a file from elsewhere it asks for a folder and adds
 * a copy. Edits live in the line edits until a write succeeds; just then does the item take the
 * new card, the modified mark go and contactsChanged tell the other windows.
 */
#include "ContactWindow.h"

#include "Host.h"
#include "host/local/ContactFiles.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>

using namespace Qt::StringLiterals;

namespace app {

ContactWindow::ContactWindow(Host &host, std::shared_ptr<host::local::LocalContactItem> item, ContactPlace place)
    : ItemWindow(host), m_item(std::move(item)), m_place(std::move(place))
{
    setObjectName(u"ContactWindow"_s);
    auto *central = new QWidget(this);
    auto *form = new QFormLayout(central);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    using host::local::VCard;
    // The member pointer in a row serves both ways: it fills the line edit here and, through
    // m_fields, tells editedCard where the text goes back.
    const struct {
        QString name;
        QString label;
        QString VCard::*field;
    } rows[] = {
        {u"FullName"_s, u"F&ull name:"_s, &VCard::formattedName},
        {u"FirstName"_s, u"&First name:"_s, &VCard::givenName},
        {u"LastName"_s, u"&Last name:"_s, &VCard::familyName},
        {u"Email"_s, u"&E-mail:"_s, &VCard::email},
        {u"Company"_s, u"&Company:"_s, &VCard::organization},
        {u"JobTitle"_s, u"&Job title:"_s, &VCard::title},
    };
    for (const auto &row : rows) {
        auto *edit = new QLineEdit(m_item->card().*row.field, central);
        edit->setObjectName(row.name);
        // textEdited fires for typing by the user and not for setText, so filling a field from
        // code leaves the window unmodified.
        connect(edit, &QLineEdit::textEdited, this, [this] { setWindowModified(true); });
        form->addRow(row.label, edit);
        m_fields.append({edit, row.field});
    }
    setCentralWidget(central);

    QAction *saveAction = fileMenu()->addAction(u"&Save"_s, QKeySequence::Save, this, &ContactWindow::save);
    saveAction->setObjectName(u"actionSaveContact"_s);
    QAction *saveTo = fileMenu()->addAction(u"Save to &Contacts..."_s, this, &ContactWindow::saveToChosenFolder);
    saveTo->setObjectName(u"actionSaveToContacts"_s);
    setUpCommandBars({idClose});
    // Reads the line edits through m_fields, so it has to come after the form is built.
    updateTitle();
    resize(520, 320);
}

host::local::VCard ContactWindow::editedCard() const
{
    // Starts from the item's card so that what the form does not show, such as the uid, survives a
    // save.
    host::local::VCard card = m_item->card();
    for (const auto &[edit, field] : m_fields)
        card.*field = edit->text().trimmed();
    return card;
}

bool ContactWindow::inStore() const
{
    // The slash at the end keeps a sibling such as "Contacts2" from counting as "Contacts".
    // Canonical paths resolve links and ".." first; a file that no longer exists has an empty one
    // and counts as outside the store.
    const QString contacts = QFileInfo(m_host.store().contactsPath()).canonicalFilePath() + u'/';
    return !m_place.filePath.isEmpty() && QFileInfo(m_place.filePath).canonicalFilePath().startsWith(contacts);
}

bool ContactWindow::save()
{
    const host::local::VCard card = editedCard();
    if (m_place.filePath.isEmpty())
        return saveInto(m_place.folder);
    if (!inStore())   // a card opened from a file: it joins a contact folder
        return saveToChosenFolder();
    // A failed write leaves the item and the modified mark alone, so the edits can be saved again.
    if (const auto updated = host::local::updateContact(m_place.filePath, m_place.position, card); !updated) {
        m_host.prompts().warning(this, u"Save Contact"_s, updated.error());
        return false;
    }
    m_item->setCard(card);
    setWindowModified(false);
    updateTitle();
    emit m_host.contactsChanged();
    return true;
}

bool ContactWindow::saveToChosenFolder()
{
    const QStringList folders = host::local::contactFolders(m_host.store().contactsPath());
    QStringList shown;
    for (const QString &folder : folders)
        shown += folder.isEmpty() ? u"Contacts"_s : u"Contacts/"_s + folder;
    const auto chosen = m_host.prompts().choose(this, u"Save to Contacts"_s, u"Contact folder:"_s, shown);
    // Both lists run in the same order, so the index of the shown text "Contacts/Work" leads back
    // to the folder "Work". A cancelled prompt or a text not in the list saves nothing.
    return chosen && shown.contains(*chosen) && saveInto(folders.value(shown.indexOf(*chosen)));
}

bool ContactWindow::saveInto(const QString &folder)
{
    host::local::VCard card = editedCard();
    // The texts are trimmed by now, so a field of spaces counts as empty. A company or job title
    // alone is not enough.
    if (card.email.isEmpty() && card.formattedName.isEmpty() && card.givenName.isEmpty() && card.familyName.isEmpty()) {
        m_host.prompts().warning(this, u"Save Contact"_s,
                                 u"The contact has neither a name nor an e-mail address: fill in at least one."_s);
        return false;
    }
    // Asked before m_place changes below, since the answer depends on where the card came from. A
    // card from a file outside the store keeps its uid.
    if (inStore())
        card.uid.clear();   // a copy of a contact into another folder is a contact of its own
    const QString folderPath = QDir(m_host.store().contactsPath()).filePath(folder);
    const auto added = host::local::addContact(folderPath, card);
    if (!added) {
        m_host.prompts().warning(this, u"Save Contact"_s, added.error());
        return false;
    }
    // From here on the window edits the new file, so the next Save updates that contact and does
    // not add another.
    m_place = ContactPlace{*added, 1, {}};
    setWindowModified(false);
    updateTitle();
    statusBar()->showMessage(u"Saved in %1"_s.arg(QDir::toNativeSeparators(folderPath)), 5000);
    m_item->setCard(card);
    emit m_host.contactsChanged();
    return true;
}

void ContactWindow::updateTitle()
{
    const host::local::VCard card = editedCard();
    const QString name = card.formattedName.isEmpty() ? card.email : card.formattedName;
    // Qt shows an asterisk at [*] while the window is modified. Without a full name the e-mail
    // address is the title.
    setWindowTitle(u"%1[*] - Contact"_s.arg(name.isEmpty() ? u"Untitled"_s : name));
}

void ContactWindow::runHostControl(int id)
{
    if (id == idClose)
        close();
}

void ContactWindow::closeEvent(QCloseEvent *event)
{
    if (isWindowModified()) {
        switch (m_host.prompts().askSave(this, u"Save the changes of this contact before closing?"_s)) {
        case Prompts::SaveAnswer::Save:
            // A save that failed or was cancelled in the folder prompt keeps the window open with
            // its edits.
            if (!save()) {
                event->ignore();
                return;
            }
            break;
        case Prompts::SaveAnswer::Discard: break;
        case Prompts::SaveAnswer::Cancel: event->ignore(); return;
        }
    }
    event->accept();
}

}   // namespace app

#pragma once

#include "ItemWindow.h"
#include "host/local/LocalContactItem.h"

class QLineEdit;

namespace app {

// Where the card of a contact window lives: a file and its place in it (a contact folder's file
// or a card opened from elsewhere), or nowhere yet (a new contact for `folder`).
struct ContactPlace {
    QString filePath;   // empty for a new contact
    int position = 1;   // 1-based, within the file
    QString folder;     // for a new contact: the contact folder it goes into
};

// A contact window: the fields of one card (full name, first and last name, e-mail address,
// company, job title), edited in place. File > Save writes a card of the store's contact folders
// into its file (or a new contact into its folder); File > Save to Contacts... writes a copy
// into a chosen contact folder (so a card opened from a file joins the address book). Closing
// with changes asks to save them.
class ContactWindow final : public ItemWindow
{
    Q_OBJECT

public:
    ContactWindow(Host &host, std::shared_ptr<host::local::LocalContactItem> item, ContactPlace place);

    std::shared_ptr<host::Item> currentItem() override { return m_item; }
    const ContactPlace &place() const { return m_place; }

    // Writes the card where it lives; a card from outside the store is saved to a contact
    // folder the user chooses. False when nothing was written (the user was told why, or cancelled).
    bool save();
    // Writes the card as a new contact of the contact folder (relative to the store's Contacts).
    bool saveInto(const QString &folder);

protected:
    void runHostControl(int id) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Asks for a contact folder and saves the card there.
    bool saveToChosenFolder();
    host::local::VCard editedCard() const;
    bool inStore() const;
    void updateTitle();

    std::shared_ptr<host::local::LocalContactItem> m_item;
    ContactPlace m_place;
    QList<std::pair<QLineEdit *, QString host::local::VCard::*>> m_fields;
};

}   // namespace app

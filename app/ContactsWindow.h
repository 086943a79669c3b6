#pragma once

#include "host/local/ContactFiles.h"

#include <QMainWindow>

class QTreeWidget;

namespace app {

class ColumnWidths;
class Host;

// The address book: the store's contact folders, the contacts of the chosen one (name, e-mail
// address, company, job title) and what can be done with them: a new contact, a new folder,
// open (edit), delete, and import a vCard file (one card or many) or a CSV file into the folder.
class ContactsWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit ContactsWindow(Host &host, QWidget *parent = nullptr);

    // The folder shown, relative to the store's Contacts ("" for Contacts itself).
    QString currentFolder() const;
    void showFolder(const QString &folder);
    // Imports the file into the folder shown, on a thread of its own, and says what came in.
    void importFile(const QString &path);
    bool importing() const { return m_importing; }

private:
    void fillFolders();
    void fillContacts();
    void newContact();
    void newFolder();
    void openSelected();
    void deleteSelected();
    void importAsked();
    QString folderPath() const;

    Host &m_host;
    QTreeWidget *m_folders = nullptr;
    QTreeWidget *m_contacts = nullptr;
    ColumnWidths *m_widths = nullptr;
    QList<host::local::ContactEntry> m_entries;   // the rows of m_contacts
    bool m_importing = false;
};

}   // namespace app

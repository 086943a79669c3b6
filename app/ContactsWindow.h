#pragma once

#include "host/local/ContactFiles.h"

#include <QMainWindow>

class QTreeView;
class QTreeWidget;

namespace app {

class ColumnWidths;
class ContactRows;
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
    // The folder shown is read on a thread of its own (a folder of thousands of cards does not
    // hold the window up); the list shows what it holds once the read is done.
    bool loading() const { return m_loading; }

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
    QList<host::local::ContactEntry> selectedEntries() const;

    QTreeWidget *m_folders = nullptr;
    QTreeView *m_contacts = nullptr;
    ContactRows *m_rows = nullptr;
    ColumnWidths *m_widths = nullptr;
    bool m_importing = false;
    bool m_loading = false;
    quint64 m_reads = 0;   // the read whose contacts are to be shown: an earlier one's are not
};

}   // namespace app

/*
 * Puts a tree of contact folders beside a table of the cards in the chosen one, with buttons that
 * act on the folder or the selected cards. The tree items carry each folder's relative path, and
 * folderPath() turns the current one into the directory that reads, imports and new folders work
 * on. fillContacts() reads that directory on a pool thread and gives the rows to the model back on
 * the window thread, where m_reads decides whether a finished read still counts. Imports take the
 * same route through inBackground(), while deleting cards and adding folders run directly on the
 * window thread and then start a new read.
 */
#include "ContactsWindow.h"

#include "ColumnWidths.h"
#include "ContactImport.h"
#include "ContactWindow.h"
#include "Host.h"
#include "HostMenus.h"
#include "host/Error.h"
#include "host/local/ContactFolder.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QThreadPool>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Holds the folder's path relative to the contacts root, such as "Work/Clients", because the
// item's text is just the last part. The root has an empty path.
constexpr int folderRole = Qt::UserRole;

// The formatted name wins. Without it the given and family names are joined, and trimming removes
// the space left over when one is missing: "" and "Lee" give "Lee", not " Lee".
QString nameOf(const host::local::VCard &card)
{
    return !card.formattedName.isEmpty() ? card.formattedName
                                         : QStringList{card.givenName, card.familyName}.join(u' ').trimmed();
}

// Runs work on a thread of Qt's global pool, then done with its result on the window thread if
// the window is still open. The application waits for the pool as it ends, so no card is left
// half written and no reader still runs while the program unloads. The result goes through the
// application object, which outlives the pool (QCoreApplication::instance() is already null
// while the pool is waited for).
template <typename Work, typename Done>
void inBackground(QObject *window, Work work, Done done)
{
    QObject *application = QCoreApplication::instance();
    // The guarded pointer is only copied here; it is tested later on the window thread. Windows
    // are deleted on that thread too, so the window cannot vanish between the test and the call to
    // done.
    QThreadPool::globalInstance()->start([application, target = QPointer<QObject>(window), work, done] {
        // Behind a shared pointer the result, perhaps thousands of entries, is not copied along
        // with the queued call, and done can move it out.
        auto result = std::make_shared<decltype(work())>(work());
        // Called from a pool thread, this queues the lambda to the application object's own
        // thread, so done may touch widgets.
        QMetaObject::invokeMethod(application, [target, done, result] {
            if (target)
                done(std::move(*result));
        });
    });
}

}   // namespace

// The contacts of the folder shown: name, e-mail address, company and job title. The view asks
// for the rows it shows only, so a big folder costs the window thread nothing more.
class ContactRows final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    const QList<host::local::ContactEntry> &entries() const { return m_entries; }
    // The reset makes the view drop its selection and every index it held, so rows chosen before a
    // refresh are no longer selected after it.
    void setEntries(QList<host::local::ContactEntry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }

    // A valid parent is a row of this flat table, and rows have no children, hence 0 here and in
    // columnCount().
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const host::local::VCard &card = m_entries.at(index.row()).card;
        switch (index.column()) {
        case 0: return nameOf(card);
        case 1: return card.email;
        case 2: return card.organization;
        // Columns run from 0 to 3, so what remains here is column 3, the job title. A new column
        // needs a case here, a title in headerData() and a higher columnCount().
        default: return card.title;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList titles{u"Name"_s, u"E-mail"_s, u"Company"_s, u"Job title"_s};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return titles.value(section);
    }

private:
    QList<host::local::ContactEntry> m_entries;
};

ContactsWindow::ContactsWindow(Host &host, QWidget *parent) : QMainWindow(parent), m_host(host)
{
    setObjectName(u"ContactsWindow"_s);
    setWindowTitle(u"Contacts"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    QMenu *file = addHostMenus(*this, m_host);
    file->addSeparator();
    file->addAction(u"&Close"_s, QKeySequence::Close, this, &QWidget::close);

    m_folders = new QTreeWidget(this);
    m_folders->setObjectName(u"ContactFolders"_s);
    m_folders->setHeaderHidden(true);
    // The tree is still empty at this point, so the signal cannot reach fillContacts() before
    // m_rows and m_widths exist.
    connect(m_folders, &QTreeWidget::currentItemChanged, this, &ContactsWindow::fillContacts);

    m_rows = new ContactRows(this);
    m_contacts = new QTreeView(this);
    m_contacts->setObjectName(u"ContactList"_s);
    m_contacts->setModel(m_rows);
    m_contacts->setRootIsDecorated(false);
    // Lets the view measure one row and assume the same height for the rest, instead of asking for
    // the contents of thousands of rows.
    m_contacts->setUniformRowHeights(true);
    m_contacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_contacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows stay in the order of the model's entries. selectedEntries() uses the view's row numbers
    // as indexes into that list, so a sorting proxy between the two would need a mapping there.
    m_contacts->setSortingEnabled(false);
    connect(m_contacts, &QTreeView::activated, this, &ContactsWindow::openSelected);
    m_widths = new ColumnWidths(m_contacts, m_host.settingsStore(), u"ContactList"_s);

    auto *buttons = new QHBoxLayout;
    const auto addButton = [&](const QString &name, const QString &text, void (ContactsWindow::*slot)()) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
    };
    addButton(u"NewContact"_s, u"&New Contact..."_s, &ContactsWindow::newContact);
    addButton(u"NewContactFolder"_s, u"New &Folder..."_s, &ContactsWindow::newFolder);
    addButton(u"OpenContact"_s, u"&Open"_s, &ContactsWindow::openSelected);
    addButton(u"DeleteContact"_s, u"&Delete"_s, &ContactsWindow::deleteSelected);
    buttons->addStretch();
    addButton(u"ImportContacts"_s, u"&Import..."_s, &ContactsWindow::importAsked);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_contacts);
    rightLayout->addLayout(buttons);
    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_folders);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    // Just the cards are read again on this signal; the folder tree is left as it is.
    connect(&m_host, &Host::contactsChanged, this, &ContactsWindow::fillContacts);
    // Comes after the tree, model and widths are built, because it ends in a read whose result
    // uses all of them.
    fillFolders();
    resize(820, 480);
}

QString ContactsWindow::currentFolder() const
{
    // With no current item the answer is empty, the same as for the root folder.
    const QTreeWidgetItem *item = m_folders->currentItem();
    return item ? item->data(0, folderRole).toString() : QString();
}

QString ContactsWindow::folderPath() const
{
    // For the root the relative path is empty, and filePath() then returns the contacts directory
    // itself.
    return QDir(m_host.store().contactsPath()).filePath(currentFolder());
}

// Walks all items at every depth and compares stored paths, since two folders may share a last
// name. Making an item current starts the read through the signal; an unknown folder leaves the
// choice unchanged.
void ContactsWindow::showFolder(const QString &folder)
{
    const QList<QTreeWidgetItem *> items = m_folders->findItems(u"*"_s, Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem *item : items) {
        if (item->data(0, folderRole).toString() == folder)
            m_folders->setCurrentItem(item);
    }
}

void ContactsWindow::fillFolders()
{
    const QString current = currentFolder();
    // Clearing the tree and choosing an item would each emit currentItemChanged and start a read.
    // With signals blocked, the one call at the end does the work.
    const QSignalBlocker blocker(m_folders);
    m_folders->clear();
    QHash<QString, QTreeWidgetItem *> items;
    for (const QString &folder : host::local::contactFolders(m_host.store().contactsPath())) {
        // "Work/Clients" has the parent "Work", and "Work" has the empty parent, the root. The
        // lookup below needs contactFolders() to name a parent before its children: one not yet in
        // the map comes back null, and the item would belong to no tree.
        const QString parent = folder.section(u'/', 0, -2);
        QTreeWidgetItem *item = folder.isEmpty() ? new QTreeWidgetItem(m_folders, {u"Contacts"_s})
                                                 : new QTreeWidgetItem(items.value(parent), {folder.section(u'/', -1)});
        item->setData(0, folderRole, folder);
        items.insert(folder, item);
    }
    m_folders->expandAll();
    // A folder that no longer exists falls back to the root item.
    m_folders->setCurrentItem(items.value(current, items.value(QString())));
    fillContacts();
}

void ContactsWindow::fillContacts()
{
    struct Read {
        QList<host::local::ContactEntry> entries;
        QStringList problems;
    };
    // Changed and compared on the window thread alone, so it needs no lock. If folder A starts
    // read 1 and folder B read 2, a late result of read 1 finds m_reads at 2 and is dropped, and
    // m_loading stays true until read 2 arrives.
    const quint64 number = ++m_reads;
    m_loading = true;
    statusBar()->showMessage(u"Reading the contacts..."_s);
    inBackground(
        this,
        [path = folderPath()] {
            // The path was worked out on the window thread when the read was started, so this
            // thread touches no widget.
            Read read;
            read.entries = host::local::listContacts(path, &read.problems);
            return read;
        },
        [this, number](Read read) {
            if (number != m_reads)
                return;   // another folder, or a newer state of this one, is being read
            m_loading = false;
            m_rows->setEntries(std::move(read.entries));
            // Follows setEntries() because the widths are fitted to the rows now in the list.
            m_widths->fit();
            const QStringList &problems = read.problems;
            // Names the first problem and the total, as the status bar has one line. Without
            // problems the empty text clears the reading message.
            statusBar()->showMessage(problems.isEmpty()
                                         ? QString()
                                         : u"%1 cards cannot be read: %2"_s.arg(problems.size()).arg(problems.first()));
        });
}

QList<host::local::ContactEntry> ContactsWindow::selectedEntries() const
{
    // Copies the entries, so the chosen cards stay valid if a finished read replaces the model's
    // rows while a question to the user is open.
    QList<host::local::ContactEntry> chosen;
    const QModelIndexList rows = m_contacts->selectionModel()->selectedRows();
    for (const QModelIndex &row : rows)
        chosen.append(m_rows->entries().at(row.row()));
    return chosen;
}

void ContactsWindow::newContact()
{
    // An empty card without identifier or file path marks a contact not saved yet. The folder is
    // taken now, so a later change of selection here does not redirect it.
    auto *window = new ContactWindow(m_host,
                                     std::make_shared<host::local::LocalContactItem>(host::local::VCard{}, QString()),
                                     ContactPlace{{}, 1, currentFolder()});
    m_host.present(window);
}

void ContactsWindow::newFolder()
{
    const auto name = m_host.prompts().text(this, u"New Folder"_s, u"Name of the new contact folder:"_s);
    if (!name)
        return;
    const QString folder = currentFolder();
    try {
        host::local::ContactFolder(folderPath()).Folders().Add(name->trimmed());
    } catch (const mm::Error &error) {
        m_host.prompts().warning(this, u"New Folder"_s, error.description());
        return;
    }
    // The tree must hold the new item before showFolder() can find it. The path follows the stored
    // form: "Clients" under "Work" becomes "Work/Clients", and under the root just "Clients",
    // without a leading slash.
    fillFolders();
    showFolder(folder.isEmpty() ? name->trimmed() : folder + u'/' + name->trimmed());
}

// Also serves the list's activated signal, and goes by the selection rather than the activated
// row: three selected rows open three windows.
void ContactsWindow::openSelected()
{
    const QList<host::local::ContactEntry> selected = selectedEntries();
    for (const host::local::ContactEntry &entry : selected) {
        auto contact = std::make_shared<host::local::LocalContactItem>(
            entry.card, entry.card.uid.isEmpty() ? QString() : u"uid:"_s + entry.card.uid);
        m_host.present(new ContactWindow(m_host, std::move(contact), ContactPlace{entry.filePath, entry.position, {}}));
    }
}

void ContactsWindow::deleteSelected()
{
    QList<host::local::ContactEntry> chosen = selectedEntries();
    // The empty test comes first, so nothing is asked without a selection and front() has an
    // element to return.
    if (chosen.isEmpty()
        || !m_host.prompts().confirm(this, u"Delete contacts"_s,
                                     chosen.size() == 1 ? u"Delete the contact %1?"_s.arg(chosen.front().card.email)
                                                        : u"Delete these %1 contacts?"_s.arg(chosen.size()),
                                     u"Delete"_s))
        return;
    // Later cards of a file first: the positions of the earlier ones stay true.
    std::sort(chosen.begin(), chosen.end(), [](const auto &a, const auto &b) {
        // With cards 2 and 5 of one file chosen, 5 goes first. Removing 2 first would turn card 5
        // into card 4, and the next removal would hit the wrong one.
        return a.filePath != b.filePath ? a.filePath < b.filePath : a.position > b.position;
    });
    QStringList problems;
    for (const host::local::ContactEntry &entry : std::as_const(chosen)) {
        // A card that cannot be removed is noted and the rest are still tried, so the list is read
        // again afterwards in either case.
        if (const auto removed = host::local::removeContact(entry.filePath, entry.position); !removed)
            problems.append(removed.error());
    }
    if (!problems.isEmpty())
        m_host.prompts().warning(this, u"Delete contacts"_s, problems.join(u'\n'));
    fillContacts();
}

void ContactsWindow::importAsked()
{
    const QString path = m_host.prompts().openFile(this, u"Import Contacts"_s, QDir::homePath(),
                                                   u"Contacts (*.vcf *.csv);;All files (*)"_s);
    if (!path.isEmpty())
        importFile(path);
}

void ContactsWindow::importFile(const QString &path)
{
    // The name for the messages and the target path are both fixed here, so the user may choose
    // another folder while the import runs.
    const QString folder = currentFolder().isEmpty() ? u"Contacts"_s : currentFolder();
    m_importing = true;
    findChild<QPushButton *>(u"ImportContacts"_s)->setEnabled(false);
    statusBar()->showMessage(u"Importing %1 into %2..."_s.arg(QDir::toNativeSeparators(path), folder));
    // A file per contact is written: thousands of them are not written on the window thread.
    inBackground(
        this, [path, folderPath = folderPath()] { return importContactsFile(path, folderPath); },
        [this, folder](const mm::Result<host::local::ImportResult> &imported) {
            m_importing = false;
            findChild<QPushButton *>(u"ImportContacts"_s)->setEnabled(true);
            // Reads whichever folder is shown by now, and does so after an error as well.
            fillContacts();
            if (!imported) {
                statusBar()->clearMessage();
                m_host.prompts().warning(this, u"Import Contacts"_s, imported.error());
                return;
            }
            // The folder name is filled in last, so a "%1" within it is not taken for a
            // placeholder.
            const QString done = imported->added == 1
                ? u"1 contact imported into %1."_s.arg(folder)
                : u"%1 contacts imported into %2."_s.arg(imported->added).arg(folder);
            statusBar()->showMessage(done);
            if (!imported->problems.isEmpty())
                m_host.prompts().warning(this, u"Import Contacts"_s,
                                         done + u" Left out:\n"_s + imported->problems.join(u'\n'));
        });
}

}   // namespace app

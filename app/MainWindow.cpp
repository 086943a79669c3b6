/*
 * Shows the store as three linked panes: folders, the messages of the chosen folder, and a preview
 * of the selected message. Choosing a folder runs fillMessages(), and selecting a row runs
 * showPreview(). Events from the host go through refreshSoon() to fillFolders(), which rebuilds
 * the folders and then the messages while keeping the user's choices. The buttons act on the ids
 * stored in the selected rows, and the current folder's kind decides what an action does. Folder
 * items and m_mailboxes must stay in the same order, because the row number links them.
 */
#include "MainWindow.h"

#include "ColumnWidths.h"
#include "Host.h"
#include "HostMenus.h"
#include "InDoubtDialog.h"
#include "ItemWindow.h"
#include "runs/RunResultsWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The order must match the header labels set in the constructor and the texts each row is built
// from in fillMessages().
enum Column { DateColumn, ToColumn, SubjectColumn, StateColumn };

}   // namespace

// Builds the panes and buttons, connects them, and fills them last. The child widgets are owned by
// their Qt parents, while the host is held by reference and must outlive the window.
MainWindow::MainWindow(Host &host) : m_host(host)
{
    setObjectName(u"MainWindow"_s);
    setWindowTitle(u"Corvane"_s);
    QMenu *file = addHostMenus(*this, m_host);
    file->addSeparator();
    file->addAction(u"&Quit"_s, QKeySequence::Quit, &m_host, &Host::quit)->setObjectName(u"actionQuit"_s);

    m_folders = new QTreeWidget(this);
    m_folders->setObjectName(u"Folders"_s);
    m_folders->setHeaderHidden(true);
    m_folders->setRootIsDecorated(false);
    connect(m_folders, &QTreeWidget::currentItemChanged, this, &MainWindow::fillMessages);

    m_messages = new QTreeWidget(this);
    m_messages->setObjectName(u"Messages"_s);
    m_messages->setHeaderLabels({u"Date"_s, u"To"_s, u"Subject"_s, u"State"_s});
    m_messages->setRootIsDecorated(false);
    // Several rows may be selected at once: Send Again and Delete work through all of them, while
    // preview and opening need exactly one.
    m_messages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_messages->header()->setStretchLastSection(true);
    m_messageWidths = new ColumnWidths(m_messages, m_host.settingsStore(), u"Messages"_s);
    connect(m_messages, &QTreeWidget::itemSelectionChanged, this, &MainWindow::showPreview);
    connect(m_messages, &QTreeWidget::itemActivated, this, &MainWindow::openSelected);

    m_preview = new QTextBrowser(this);
    m_preview->setObjectName(u"Preview"_s);
    m_preview->setOpenLinks(false);   // a preview never fetches or follows anything

    m_sendAgain = new QPushButton(u"Send &Again"_s, this);
    m_sendAgain->setObjectName(u"SendAgain"_s);
    connect(m_sendAgain, &QPushButton::clicked, this, &MainWindow::sendAgain);
    m_delete = new QPushButton(u"&Delete"_s, this);
    m_delete->setObjectName(u"Delete"_s);
    connect(m_delete, &QPushButton::clicked, this, &MainWindow::remove);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *listAndPreview = new QSplitter(Qt::Vertical, right);
    listAndPreview->addWidget(m_messages);
    listAndPreview->addWidget(m_preview);
    rightLayout->addWidget(listAndPreview);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_sendAgain);
    buttons->addWidget(m_delete);
    rightLayout->addLayout(buttons);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_folders);
    splitter->addWidget(right);
    // Only the right side, index 1, gets a stretch factor, so it takes the extra width when the
    // window grows.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    connect(&m_host, &Host::delivered, this, &MainWindow::refreshSoon);
    connect(&m_host, &Host::outboxChanged, this, &MainWindow::refreshSoon);
    connect(&m_host, &Host::repliesRead, this, &MainWindow::refreshSoon);   // runs whose rows bounced or left
    // This must follow the creation of all widgets, since filling the lists also sets the preview,
    // the column widths and both buttons.
    fillFolders();
    resize(900, 560);
}

void MainWindow::fillFolders()
{
    // The items are about to be deleted, so the choice is remembered by title. On the first call
    // nothing is current and Drafts is chosen.
    const QString current = m_folders->currentItem() ? m_folders->currentItem()->text(0) : u"Drafts"_s;
    m_mailboxes = mailboxes(m_host.store());
    // Clearing the tree and setting the current item would each emit currentItemChanged and refill
    // the messages from a half-built list. With the signals blocked, the call at the end fills
    // them once.
    const QSignalBlocker blocker(m_folders);
    m_folders->clear();
    for (const Mailbox &mailbox : m_mailboxes) {
        auto *item = new QTreeWidgetItem(m_folders, {mailbox.title});
        if (mailbox.title == current)
            m_folders->setCurrentItem(item);
    }
    // The remembered folder may be gone, for example a removed sub-folder of Sent Items; the first
    // folder then takes its place.
    if (!m_folders->currentItem())
        m_folders->setCurrentItem(m_folders->topLevelItem(0));
    fillMessages();
}

Mailbox MainWindow::currentMailbox() const
{
    // With no current item the index is -1, which max() turns into 0, the first folder. value()
    // gives a default Mailbox if the list is still empty.
    const int row = m_folders->indexOfTopLevelItem(m_folders->currentItem());
    return m_mailboxes.value(std::max(row, 0));
}

void MainWindow::fillMessages()
{
    const Mailbox mailbox = currentMailbox();
    // The ids must be read before clear(), which deletes the items holding them. After a change of
    // folder the old ids normally match no row, so nothing is selected.
    const QStringList selected = selectedIds();
    m_messages->clear();
    for (const ListedMessage &message : listMessages(m_host.store(), mailbox)) {
        auto *item = new QTreeWidgetItem(
            m_messages,
            {message.date.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s), message.to, message.subject, message.state});
        // The id travels hidden in the date cell; selectedIds() reads it from the same column and
        // role, so the two must change together.
        item->setData(DateColumn, Qt::UserRole, message.id);
        item->setToolTip(StateColumn, message.state);
        // Selecting works only for an item already in a tree, which the constructor call above has
        // seen to.
        item->setSelected(selected.contains(message.id));
    }
    const bool canSendAgain = mailbox.kind == Mailbox::Kind::Outbox || mailbox.kind == Mailbox::Kind::InDoubt
        || mailbox.kind == Mailbox::Kind::Failed;
    m_messageWidths->fit();
    m_sendAgain->setEnabled(canSendAgain);
    m_sendAgain->setText(mailbox.kind == Mailbox::Kind::Outbox ? u"Send &Now"_s : u"Send &Again"_s);
    m_delete->setText(mailbox.kind == Mailbox::Kind::InDoubt ? u"&Discard"_s : u"&Delete"_s);
    m_delete->setEnabled(mailbox.kind != Mailbox::Kind::Sent);
    // Sets the text for the case without a single selected row: the warning for a filled in-doubt
    // list, otherwise nothing. showPreview() then replaces it if exactly one row is still
    // selected, so this order matters.
    m_preview->setPlainText(
        mailbox.kind == Mailbox::Kind::InDoubt && m_messages->topLevelItemCount() > 0 ? inDoubtWarning : QString());
    showPreview();
}

QStringList MainWindow::selectedIds() const
{
    QStringList ids;
    const QList<QTreeWidgetItem *> items = m_messages->selectedItems();
    for (const QTreeWidgetItem *item : items)
        ids.append(item->data(DateColumn, Qt::UserRole).toString());
    return ids;
}

void MainWindow::showPreview()
{
    const QStringList ids = selectedIds();
    // With no row or several rows selected, the preview keeps the text it has.
    if (ids.size() == 1)
        m_preview->setPlainText(previewText(m_host.store(), currentMailbox(), ids.first()));
}

// Delivery events come in bursts: the lists are refilled once per turn of the event loop.
void MainWindow::refreshSoon()
{
    if (m_refreshPending)
        return;
    // The flag turns a burst into one refill: ten events before the timer fires start one timer,
    // not ten.
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refill, so an event that arrives during it schedules another one and
        // is not lost.
        m_refreshPending = false;
        fillFolders();
    });
}

void MainWindow::sendAgain()
{
    const Mailbox mailbox = currentMailbox();
    const QStringList ids = selectedIds();
    QStringList problems;
    switch (mailbox.kind) {
    case Mailbox::Kind::Outbox: break;   // Send/Receive below makes every waiting message due now
    case Mailbox::Kind::InDoubt:
        if (!confirmSendAgain(m_host.prompts(), this, int(ids.size())))
            return;
        // A failure does not stop the loop; the errors are collected and shown together, and the
        // other messages are still queued.
        for (const QString &id : ids) {
            if (const auto resent = m_host.store().outbox().resend(id); !resent)
                problems.append(resent.error());
        }
        break;
    case Mailbox::Kind::Failed:
        for (const QString &id : ids) {
            if (const auto queued = m_host.store().outbox().sendAgain(id); !queued)
                problems.append(queued.error());
        }
        break;
    case Mailbox::Kind::Drafts:
    case Mailbox::Kind::Sent:
    case Mailbox::Kind::Runs: return;
    }
    if (!problems.isEmpty())
        m_host.prompts().warning(this, u"Send again"_s, problems.join(u'\n'));
    // Runs even if some messages could not be queued, so those that were go out now. For the
    // Outbox this call is the whole action, whatever is selected.
    m_host.sendReceive();
    fillFolders();
}

void MainWindow::remove()
{
    const Mailbox mailbox = currentMailbox();
    const QStringList ids = selectedIds();
    // Runs are confirmed once for the whole selection, before the first is deleted. An empty
    // selection skips the question and the loop below then does nothing.
    if (mailbox.kind == Mailbox::Kind::Runs && !ids.isEmpty()
        && !m_host.prompts().confirm(this, u"Delete runs"_s,
                                     u"Delete %1 mailing runs with the state of every row? Copies already sent or "
                                     "waiting in the Outbox are not touched."_s.arg(ids.size()),
                                     u"Delete"_s))
        return;
    QStringList problems;
    for (const QString &id : ids) {
        if (mailbox.kind == Mailbox::Kind::Runs) {
            if (const auto deleted = m_host.store().runs().deleteRun(id); !deleted)
                problems.append(deleted.error());
            continue;
        }
        // Queued messages are removed through the Outbox, because their ids are not file paths.
        // For Drafts and Failed the id is the path, so the file itself is deleted.
        const bool queued = mailbox.kind == Mailbox::Kind::Outbox || mailbox.kind == Mailbox::Kind::InDoubt;
        if (queued) {
            if (const auto discarded = m_host.store().outbox().discard(id); !discarded)
                problems.append(discarded.error());
        } else if (mailbox.kind != Mailbox::Kind::Sent && !QFile::remove(id)) {
            problems.append(u"%1 cannot be deleted."_s.arg(id));
        }
    }
    if (!problems.isEmpty())
        m_host.prompts().warning(this, u"Delete"_s, problems.join(u'\n'));
    // The lists are refilled after failures too, so they show what is really left.
    fillFolders();
}

// Drafts open as messages and runs as a results window; rows of the other kinds do nothing when
// activated.
void MainWindow::openSelected()
{
    const Mailbox mailbox = currentMailbox();
    const QStringList ids = selectedIds();
    if (mailbox.kind == Mailbox::Kind::Drafts && ids.size() == 1)
        m_host.openFile(ids.first());
    if (mailbox.kind == Mailbox::Kind::Runs && ids.size() == 1)
        (new runs::RunResultsWindow(m_host.store().runs(), ids.first(), {}, &m_host.settingsStore(), this))
            ->show();   // the add-in sends again, not the host
}

void MainWindow::changeEvent(QEvent *event)
{
    // Drafts saved from message windows show up when the user comes back here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshSoon();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Accepting the event lets the window close; otherwise it stays open and the program goes on.
    event->setAccepted(m_host.quit());   // false: the user kept a message open
}

}   // namespace app

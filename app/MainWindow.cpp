/*
 * Builds the main window from a folder list, a message list and a preview, and keeps them in step
 * with the store. fillFolders() decides which mailbox is current, showMessages() loads it into the
 * model, and showPreview() follows the selection. Signals from the host do not touch the lists
 * directly: they record what changed in m_changedRuns and m_runsChanged and call refreshSoon(),
 * which brings everything up to date in one later step. sendAgain() and remove() act on the
 * selected rows, collect the errors into one warning and then refresh at once.
 */
#include "MainWindow.h"

#include "ColumnWidths.h"
#include "Host.h"
#include "HostMenus.h"
#include "InDoubtDialog.h"
#include "ItemWindow.h"
#include "runs/RunResultsWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {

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
    connect(m_folders, &QTreeWidget::currentItemChanged, this, &MainWindow::showMessages);

    // The model has to be set on the view before the selection is connected below, because
    // setModel() gives the view a new selection model.
    m_model = new FolderListModel(m_host.store(), this);
    m_messages = new QTreeView(this);
    m_messages->setObjectName(u"Messages"_s);
    m_messages->setModel(m_model);
    m_messages->setRootIsDecorated(false);
    m_messages->setUniformRowHeights(true);   // a long folder is never measured row by row
    m_messages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_messages->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messages->header()->setStretchLastSection(true);
    m_messageWidths = new ColumnWidths(m_messages, m_host.settingsStore(), u"Messages"_s);
    connect(m_messages->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::showPreview);
    connect(m_messages, &QTreeView::activated, this, &MainWindow::openSelected);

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
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    // Remembers which run the delivery belongs to, so that a list of runs can read just that one
    // again. An outcome without a run still needs the refresh for the folders.
    connect(&m_host, &Host::delivered, this, [this](const host::DeliveryOutcome &outcome) {
        if (!outcome.runId.isEmpty())
            m_changedRuns.insert(outcome.runId);
        refreshSoon();
    });
    // These signals do not say which runs they affect, so all of them count as changed.
    const auto anyChange = [this] {
        m_runsChanged = true;
        refreshSoon();
    };
    connect(&m_host, &Host::outboxChanged, this, anyChange);
    connect(&m_host, &Host::repliesRead, this, anyChange);   // runs whose rows bounced or left
    // After a repair the rows on screen may no longer match the index, so the current folder is
    // loaded afresh.
    connect(&m_host, &Host::indexRepaired, this, [this] { fillFolders(true); });
    // Comes last because it ends in showMessages(), which uses the model, the column widths, the
    // preview and both buttons.
    fillFolders(true);
    resize(900, 560);
}

void MainWindow::fillFolders(bool showMessagesAgain)
{
    // The folder is remembered by its title, since the items themselves are destroyed when the
    // list is rebuilt.
    const QString current = m_folders->currentItem() ? m_folders->currentItem()->text(0) : u"Drafts"_s;
    const QList<Mailbox> found = mailboxes(m_host.store());
    const auto titles = [](const QList<Mailbox> &list) {
        QStringList names;
        for (const Mailbox &mailbox : list)
            names.append(mailbox.title);
        return names;
    };
    // The tree is rebuilt only when the titles differ, so an ordinary refresh leaves it alone.
    if (titles(found) != titles(m_mailboxes) || !m_folders->currentItem()) {
        m_mailboxes = found;
        // Without this, clear() and setCurrentItem() would each start showMessages() on a
        // half-built list. The call after the block does it once instead.
        const QSignalBlocker blocker(m_folders);
        m_folders->clear();
        for (const Mailbox &mailbox : std::as_const(m_mailboxes)) {
            auto *item = new QTreeWidgetItem(m_folders, {mailbox.title});
            if (mailbox.title == current)
                m_folders->setCurrentItem(item);
        }
        // The remembered folder is gone, for example a deleted sub-folder of Sent Items, so the
        // first one, Drafts, takes its place.
        if (!m_folders->currentItem())
            m_folders->setCurrentItem(m_folders->topLevelItem(0));
    }
    // With signals blocked, comparing the titles is how a change of folder made above gets
    // noticed.
    if (showMessagesAgain || currentMailbox().title != m_model->mailbox().title)
        showMessages();
}

Mailbox MainWindow::currentMailbox() const
{
    // Every mailbox, sub-folders included, is a top-level item, so its row is also its index in
    // m_mailboxes. Without a current item the index is -1, which becomes 0.
    const int row = m_folders->indexOfTopLevelItem(m_folders->currentItem());
    return m_mailboxes.value(std::max(row, 0));
}

void MainWindow::showMessages()
{
    const Mailbox mailbox = currentMailbox();
    m_model->show(mailbox);
    // The model has just read everything, so changes noted earlier are already in it.
    m_changedRuns.clear();
    m_runsChanged = false;
    const bool canSendAgain = mailbox.kind == Mailbox::Kind::Outbox || mailbox.kind == Mailbox::Kind::InDoubt
        || mailbox.kind == Mailbox::Kind::Failed;
    m_messageWidths->fit();
    m_sendAgain->setEnabled(canSendAgain);
    m_sendAgain->setText(mailbox.kind == Mailbox::Kind::Outbox ? u"Send &Now"_s : u"Send &Again"_s);
    m_delete->setText(mailbox.kind == Mailbox::Kind::InDoubt ? u"&Discard"_s : u"&Delete"_s);
    // Sent messages cannot be deleted here; remove() leaves them alone as well.
    m_delete->setEnabled(mailbox.kind != Mailbox::Kind::Sent);
    // Loading the model cleared the selection, so showPreview() below returns early and the
    // warning or the empty text stays until a row is selected.
    m_preview->setPlainText(mailbox.kind == Mailbox::Kind::InDoubt && m_model->rowCount() > 0 ? inDoubtWarning
                                                                                              : QString());
    showPreview();
}

QList<int> MainWindow::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList selected = m_messages->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    return rows;
}

QStringList MainWindow::selectedIds() const
{
    QStringList ids;
    for (int row : selectedRows())
        ids.append(m_model->id(row));
    return ids;
}

void MainWindow::showPreview()
{
    const QList<int> rows = selectedRows();
    // With no row or several rows selected, the preview keeps its last text.
    if (rows.size() != 1)
        return;
    const Mailbox &mailbox = m_model->mailbox();
    const int row = rows.first();
    // A run is looked up by its id, while a message needs its file path, because the model's id
    // for the Outbox and in doubt is just a file name.
    m_preview->setPlainText(previewText(
        m_host.store(), mailbox, mailbox.kind == Mailbox::Kind::Runs ? m_model->id(row) : m_model->filePath(row)));
}

// Delivery events come in bursts: the lists are brought up to date once per turn of the event loop.
void MainWindow::refreshSoon()
{
    // The first event of a burst starts the timer, and the rest only add to the recorded changes.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that an event arriving during it schedules another one
        // instead of being lost.
        m_refreshPending = false;
        refresh();
    });
}

void MainWindow::refresh()
{
    // Goes first: if the current folder has vanished, this switches the model to another one
    // before its rows are updated.
    fillFolders(false);
    // An empty set tells the model to read every run again. With m_runsChanged false and two runs
    // noted, only those two are read; once it is true, the noted ids no longer matter. For message
    // folders the model ignores the set.
    m_model->update(m_runsChanged ? QSet<QString>() : m_changedRuns);
    m_changedRuns.clear();
    m_runsChanged = false;
    m_messageWidths->fit();   // measures the rows in sight only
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
        for (const QString &id : ids) {
            // One failure does not stop the others; its text joins the warning shown after the
            // loop.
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
    // The button is disabled for these mailboxes, so this is a second guard.
    case Mailbox::Kind::Drafts:
    case Mailbox::Kind::Sent:
    case Mailbox::Kind::Runs: return;
    }
    if (!problems.isEmpty())
        m_host.prompts().warning(this, u"Send again"_s, problems.join(u'\n'));
    // Runs even if some messages could not be queued, so that the others leave now.
    m_host.sendReceive();
    m_runsChanged = true;
    refresh();
}

void MainWindow::remove()
{
    const Mailbox mailbox = currentMailbox();
    const QStringList ids = selectedIds();
    // Only deleting runs asks first, since it also discards the recorded state of their rows.
    if (mailbox.kind == Mailbox::Kind::Runs && !ids.isEmpty()
        && !m_host.prompts().confirm(this, u"Delete runs"_s,
                                     u"Delete %1 mailing runs with the state of every row? Copies already sent or "
                                     "waiting in the Outbox are not touched."_s.arg(ids.size()),
                                     u"Delete"_s))
        return;
    // Built from the same selection in the same order as ids, so places.at(i) and ids.at(i)
    // describe one message. Both are complete before the first removal.
    QList<host::local::FolderIndex::Place> places;
    for (int row : selectedRows())
        places.append(m_model->place(row));
    QStringList problems;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString &id = ids.at(i);
        if (mailbox.kind == Mailbox::Kind::Runs) {
            if (const auto deleted = m_host.store().runs().deleteRun(id); !deleted)
                problems.append(deleted.error());
            continue;
        }
        // Messages in these two folders are discarded through the outbox by id, not removed as
        // plain files.
        const bool queued = mailbox.kind == Mailbox::Kind::Outbox || mailbox.kind == Mailbox::Kind::InDoubt;
        if (queued) {
            if (const auto discarded = m_host.store().outbox().discard(id); !discarded)
                problems.append(discarded.error());
        } else if (mailbox.kind != Mailbox::Kind::Sent) {
            if (const auto removed = m_host.store().removeMessage(places.at(i).folder, places.at(i).name); !removed)
                problems.append(removed.error());
        }
    }
    if (!problems.isEmpty())
        m_host.prompts().warning(this, u"Delete"_s, problems.join(u'\n'));
    // The current list may be the runs, and the ids just deleted are not noted in m_changedRuns,
    // so the whole list is read again.
    m_runsChanged = true;
    refresh();
}

void MainWindow::openSelected()
{
    const Mailbox mailbox = currentMailbox();
    const QStringList ids = selectedIds();
    // For a draft the id is the path of its file, which is what openFile() needs. Several selected
    // rows open nothing, and neither do messages of other folders.
    if (mailbox.kind == Mailbox::Kind::Drafts && ids.size() == 1)
        m_host.openFile(ids.first());
    if (mailbox.kind == Mailbox::Kind::Runs && ids.size() == 1)
        (new runs::RunResultsWindow(m_host.store().runs(), ids.first(), {}, &m_host.settingsStore(), this))
            ->show();   // the add-in sends again, not the host
}

// ActivationChange is sent when the window loses focus as well as when it gains it, so
// isActiveWindow() picks out the return.
void MainWindow::changeEvent(QEvent *event)
{
    // Drafts saved from message windows show up when the user comes back here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshSoon();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing this window asks the whole host to quit, and the window stays open if that is
    // refused.
    event->setAccepted(m_host.quit());   // false: the user kept a message open
}

}   // namespace app

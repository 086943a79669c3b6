#pragma once

#include "Mailboxes.h"

#include <QMainWindow>
#include <QSet>

class QPushButton;
class QTextBrowser;
class QTreeView;
class QTreeWidget;

namespace app {

class ColumnWidths;
class Host;

// The host's main window: the store's folders (Drafts, Outbox, in doubt, Sent Items with its
// sub-folders, Failed), the messages of the chosen folder with their delivery state, a preview
// of the selected one, the host's menus and the Outbox count. The lists follow the delivery
// events, reading from the store's index only what changed. Closing it, or File > Quit, ends the
// program (Host::quit).
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Host &host);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The folder list from the store; the chosen folder's messages when `showMessages`, or when
    // the chosen folder is not the one shown.
    void fillFolders(bool showMessagesAgain);
    void showMessages();
    void showPreview();
    void refreshSoon();
    // Brings the lists up to date with what changed.
    void refresh();
    void sendAgain();
    void remove();
    void openSelected();
    Mailbox currentMailbox() const;
    QList<int> selectedRows() const;
    QStringList selectedIds() const;

    Host &m_host;
    QTreeWidget *m_folders = nullptr;
    QTreeView *m_messages = nullptr;
    FolderListModel *m_model = nullptr;
    ColumnWidths *m_messageWidths = nullptr;
    QTextBrowser *m_preview = nullptr;
    QPushButton *m_sendAgain = nullptr;
    QPushButton *m_delete = nullptr;
    QList<Mailbox> m_mailboxes;
    bool m_refreshPending = false;
    QSet<QString> m_changedRuns;   // named by the delivery events since the last refresh
    bool m_runsChanged = false;    // changed by something that names no run
};

}   // namespace app

#pragma once

#include "Mailboxes.h"

#include <QMainWindow>

class QPushButton;
class QTextBrowser;
class QTreeWidget;

namespace app {

class ColumnWidths;
class Host;

// The host's main window: the store's folders (Drafts, Outbox, in doubt, Sent Items with its
// sub-folders, Failed), the messages of the chosen folder with their delivery state, a preview
// of the selected one, the host's menus and the Outbox count. The lists follow the delivery
// events. Closing it, or File > Quit, ends the program (Host::quit).
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Host &host);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fillFolders();
    void fillMessages();
    void showPreview();
    void refreshSoon();
    void sendAgain();
    void remove();
    void openSelected();
    Mailbox currentMailbox() const;
    QStringList selectedIds() const;

    Host &m_host;
    QTreeWidget *m_folders = nullptr;
    QTreeWidget *m_messages = nullptr;
    ColumnWidths *m_messageWidths = nullptr;
    QTextBrowser *m_preview = nullptr;
    QPushButton *m_sendAgain = nullptr;
    QPushButton *m_delete = nullptr;
    QList<Mailbox> m_mailboxes;
    bool m_refreshPending = false;
};

}   // namespace app

#pragma once

#include <QMainWindow>

class QListWidget;

namespace app {

class Host;

// The host's main window: the drafts of the mail store, the host's menus and the Outbox
// count. Closing it closes every message window (each asks to save changes) and so ends the
// program.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Host &host);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fillDrafts();

    Host &m_host;
    QListWidget *m_drafts = nullptr;
};

} // namespace app

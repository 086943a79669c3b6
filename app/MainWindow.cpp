#include "MainWindow.h"

#include "Host.h"
#include "HostControls.h"
#include "HostMenus.h"
#include "ItemWindow.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace app {

MainWindow::MainWindow(Host &host) : m_host(host)
{
    setObjectName(u"MainWindow"_s);
    setWindowTitle(u"Corvane"_s);
    QMenu *file = addHostMenus(*this, m_host);
    file->addSeparator();
    file->addAction(u"&Quit"_s, QKeySequence::Quit, this, &QWidget::close);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(u"Drafts (double-click to open):"_s, central));
    m_drafts = new QListWidget(central);
    m_drafts->setObjectName(u"Drafts"_s);
    connect(m_drafts, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { m_host.openFile(item->data(Qt::UserRole).toString()); });
    layout->addWidget(m_drafts);
    setCentralWidget(central);
    fillDrafts();
    resize(480, 360);
}

void MainWindow::fillDrafts()
{
    m_drafts->clear();
    const QStringList files = host::local::maildir::messageFiles(m_host.draftsFolder());
    for (const QString &path : files) {
        const auto message = host::local::MimeMessage::readFile(path);
        const QString subject = message ? message->subject() : QString();
        auto *item = new QListWidgetItem(
            u"%1 \u2014 %2"_s.arg(subject.isEmpty() ? u"(no subject)"_s : subject,
                                 QFileInfo(path).lastModified().toString(u"yyyy-MM-dd HH:mm"_s)),
            m_drafts);
        item->setData(Qt::UserRole, path);
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    // Drafts saved from message windows show up when the user comes back here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        fillDrafts();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const auto windows = m_host.windows();
    for (const auto &window : windows) {
        if (window && !window->close()) {
            event->ignore();   // the user kept a message open
            return;
        }
    }
    event->accept();
}

} // namespace app

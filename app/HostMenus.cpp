/*
 * Gives a window the host's menus and status bar, and ties both to the one Host object. Menu
 * actions call straight into the host, while the status labels follow its signals. The Outbox and
 * delivery labels are first filled from the host's present state, since a window may open long
 * after the last signal. The File menu goes back to the caller, which can append to it.
 */
#include "HostMenus.h"

#include "Host.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Only exactly 1 takes the singular, so an empty Outbox reads "Outbox: 0 messages waiting".
QString waitingText(int waiting)
{
    return waiting == 1 ? u"Outbox: 1 message waiting"_s : u"Outbox: %1 messages waiting"_s.arg(waiting);
}

}   // namespace

QMenu *addHostMenus(QMainWindow &window, Host &host)
{
    QMenu *file = window.menuBar()->addMenu(u"&File"_s);
    // The host is the context object of these connections, so they end with it and the captured
    // reference is not used after its destruction.
    file->addAction(u"&New Message"_s, QKeySequence::New, &host, [&host] { host.openNewMessage(); });
    file->addAction(u"&Open..."_s, QKeySequence::Open, &host, [&host, &window] { host.openFileAsked(&window); });

    QMenu *tools = window.menuBar()->addMenu(u"&Tools"_s);
    QAction *sendReceive = tools->addAction(u"Send/&Receive"_s, QKeySequence(Qt::Key_F9), &host,
                                            [&host] { host.sendReceive(); });
    sendReceive->setObjectName(u"actionSendReceive"_s);
    QAction *contacts = tools->addAction(u"&Contacts"_s, QKeySequence(u"Ctrl+Shift+B"_s), &host,
                                         [&host] { host.showContacts(); });
    contacts->setObjectName(u"actionContacts"_s);
    tools->addAction(u"Suppression &List..."_s, &host, [&host, &window] { host.showSuppressionList(&window); })
        ->setObjectName(u"actionSuppressionList"_s);
    tools->addAction(u"&Settings..."_s, &host, [&host, &window] { host.showSettings(&window); });

    auto *waiting = new QLabel(waitingText(host.waitingCount()), &window);
    waiting->setObjectName(u"OutboxCount"_s);
    window.statusBar()->addPermanentWidget(waiting);
    // The label is the context object here: when its window is destroyed the connection goes too,
    // and the captured pointer cannot dangle while the host lives on.
    QObject::connect(&host, &Host::outboxChanged, waiting,
                     [waiting](int count) { waiting->setText(waitingText(count)); });
    auto *status = new QLabel(host.deliveryStatusText(), &window);
    status->setObjectName(u"DeliveryStatus"_s);
    window.statusBar()->addWidget(status, 1);
    QObject::connect(&host, &Host::deliveryStatus, status, &QLabel::setText);
    // What the last read of the inbox found, beside what delivery does.
    auto *replies = new QLabel(&window);
    // This label starts empty and shows nothing until the next repliesRead signal arrives.
    replies->setObjectName(u"RepliesStatus"_s);
    window.statusBar()->addWidget(replies);
    QObject::connect(&host, &Host::repliesRead, replies, &QLabel::setText);
    return file;
}

}   // namespace app

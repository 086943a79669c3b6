#pragma once

#include "host/local/Outbox.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace host::local {
class LocalStore;
}

namespace app {

// The folders the host's main window lists, and what it shows of their messages.
struct Mailbox {
    enum class Kind { Drafts, Outbox, InDoubt, Sent, Failed, Runs };
    Kind kind = Kind::Drafts;
    QString title;   // "Sent Items/Corvane Mass Mailer" for a sub-folder
    QString path;    // the Maildir folder; empty for the in-doubt list
};

struct ListedMessage {
    QString id;   // the Outbox id (Outbox, in doubt), the run's id (runs) or the file path (other folders)
    QDateTime date;
    QString to;
    QString subject;
    QString state;   // waiting / next attempt and last reply / refused recipients / why in doubt
};

// Drafts, Outbox, in doubt, Sent Items with its sub-folders, Failed, the mailing runs.
QList<Mailbox> mailboxes(const host::local::LocalStore &store);
// The messages of a folder, newest first.
QList<ListedMessage> listMessages(host::local::LocalStore &store, const Mailbox &mailbox);
// The message as the preview shows it: headers and plain text (an HTML body as text).
QString previewText(host::local::LocalStore &store, const Mailbox &mailbox, const QString &id);

}   // namespace app

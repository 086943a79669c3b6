#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

namespace inbox {

// Where the last read of an inbox stopped, kept by the caller between reads.
struct InboxCursor {
    quint32 uidValidity = 0;   // IMAP: the folder's UIDVALIDITY then; another value means it was rebuilt
    quint32 lastUid = 0;       // IMAP: the highest UID handled
    QSet<QString> seen;        // Maildir: the unique names (without flags) of the messages handled

    friend bool operator==(const InboxCursor &, const InboxCursor &) = default;
};

// What the caller made of one message.
enum class Handled {
    Left,         // not ours, or an automatic reply: stays where it is
    Recognised,   // moved to the folder for recognised messages, when one is set
};

struct ReadResult {
    InboxCursor cursor;   // up to the last message handled, even when the read stopped early
    int read = 0;         // messages handed to the handler
    int moved = 0;
    QString error;   // why the read stopped early; empty when it did not
    QString note;    // something the user should know that did not stop it (no MOVE support)
};

// An incoming mailbox read for what is new since the last read. Never deletes a message and
// never marks one as read. Blocking: meant for a worker thread, never a window thread.
class Inbox
{
public:
    // Handles one message; throwing mm::Error stops the read before that message counts. It may
    // be called on another thread than readNew's, but never on two at once, in the messages' order.
    using Handler = std::function<Handled(const QByteArray &message)>;

    virtual ~Inbox() = default;
    // Hands every message new since `cursor` to `handle`, oldest first.
    virtual ReadResult readNew(const InboxCursor &cursor, const Handler &handle) = 0;
};

}   // namespace inbox

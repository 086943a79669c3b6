#pragma once

#include "Inbox.h"

#include <QString>

namespace inbox {

// A local Maildir folder, as mbsync or offlineimap keep one in step with the server. A
// message is known by its unique name (the part of the file name before the flags), which
// stays when a mail program marks it read or moves it from new/ to cur/. Recognised messages
// are moved, when a folder is named, into the Maildir++ sub-folder ".<name>".
class MaildirInbox final : public Inbox
{
public:
    MaildirInbox(QString folder, QString moveTo);

    ReadResult readNew(const InboxCursor &cursor, const Handler &handle) override;

private:
    QString m_folder;
    QString m_moveTo;
};

}   // namespace inbox

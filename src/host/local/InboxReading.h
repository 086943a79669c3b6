#pragma once

#include "RunDatabase.h"
#include "inbox/ImapInbox.h"
#include "inbox/ReadReplies.h"

#include <QString>

namespace host::local {

// Which inbox the replies to the user's mailings arrive in, as the settings name it.
struct InboxSettings {
    enum class Kind { None, Imap, Maildir };
    Kind kind = Kind::None;
    inbox::ImapSettings imap;   // its password or access token filled in by whoever reads it
    QString maildir;            // the Maildir folder
    QString moveTo;             // recognised messages go there; empty: they stay

    // "imap://user@host:993/INBOX", "maildir:/home/ann/Mail/INBOX": where the last read stopped is
    // kept under this name, so another inbox starts from its beginning.
    QString name() const;
};

// Reads what is new in the inbox since the last read (kept in the store's database), records
// what it means for the runs' rows and the suppression list, and keeps where it stopped, also
// when it stopped early. Blocking: meant for a worker thread or a program without a window.
inbox::RepliesSummary readInbox(const InboxSettings &settings, RunDatabase &database);

// "Read 12 messages: 2 bounced for good, 1 bounced for now, 1 unsubscribed, 0 complaints; 3
// automatic replies and 1 about no run left alone; 4 moved to Processed."
QString summaryText(const inbox::RepliesSummary &summary, const InboxSettings &settings);

}   // namespace host::local

/*
 * Reads new replies from an IMAP or Maildir inbox and words the result for the user. The settings
 * choose the reader and also give the name under which the database keeps the cursor, so each read
 * goes on from the place where the last one for that name stopped. Errors of the inbox and of the
 * cursor both end up in the summary's error text.
 */
#include "InboxReading.h"

#include "host/Error.h"
#include "inbox/MaildirInbox.h"

#include <QDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace host::local {

QString InboxSettings::name() const
{
    switch (kind) {
    case Kind::None: return {};
    case Kind::Imap: return u"imap://%1@%2:%3/%4"_s.arg(imap.user, imap.host).arg(imap.port).arg(imap.folder);
    // Made absolute and cleaned so that "/home/ann/Mail/" and "/home/ann/Mail" share one cursor.
    case Kind::Maildir: return u"maildir:"_s + QDir::cleanPath(QDir(maildir).absolutePath());
    }
    return {};
}

inbox::RepliesSummary readInbox(const InboxSettings &settings, RunDatabase &database)
{
    std::unique_ptr<inbox::Inbox> reader;
    switch (settings.kind) {
    // Returns before the database is touched, so no cursor is stored under the empty name.
    case InboxSettings::Kind::None: {
        inbox::RepliesSummary none;
        none.error = u"No inbox is set up to read replies from."_s;
        return none;
    }
    case InboxSettings::Kind::Imap: {
        inbox::ImapSettings imap = settings.imap;
        imap.moveTo = settings.moveTo;
        reader = std::make_unique<inbox::ImapInbox>(imap);
        break;
    }
    case InboxSettings::Kind::Maildir:
        reader = std::make_unique<inbox::MaildirInbox>(settings.maildir, settings.moveTo);
        break;
    }
    const QString name = settings.name();
    inbox::RepliesSummary summary = inbox::readReplies(*reader, database.inboxCursor(name), database, database);
    try {
        // Runs even when the summary carries an error, so the part already read is not lost.
        database.setInboxCursor(name, summary.cursor);
    } catch (const mm::Error &error) {   // read again next time: recording twice changes nothing
        // An error from the reading itself takes precedence over one from storing the cursor.
        if (summary.error.isEmpty())
            summary.error = error.description();
    }
    return summary;
}

// Leaves out summary.error, which the caller has to show itself.
QString summaryText(const inbox::RepliesSummary &summary, const InboxSettings &settings)
{
    QString text = u"Read %1 new messages: %2 bounced for good, %3 bounced for now, %4 unsubscribed, %5 reported "
                   "as spam; %6 automatic replies and %7 about no run left alone"_s.arg(summary.read)
                       .arg(summary.hardBounces)
                       .arg(summary.softBounces)
                       .arg(summary.unsubscribed)
                       .arg(summary.complaints)
                       .arg(summary.autoReplies)
                       .arg(summary.notOurs);
    if (!settings.moveTo.isEmpty())
        text += u"; %1 moved to %2"_s.arg(summary.moved).arg(settings.moveTo);
    return text + u'.';
}

}   // namespace host::local

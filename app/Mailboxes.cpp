/*
 * Turns the mail store into the plain values a main window can show: the folders, the rows of one
 * folder and the preview text of one row. A caller takes a Mailbox from mailboxes(), passes it to
 * listMessages(), and later hands a row's id to previewText() with the same Mailbox, because the
 * kind decides how the id is read. Outbox and in-doubt rows come from the store's Outbox, run rows
 * from its run records, and the other folders from their message files. Nothing is kept here
 * between calls, so a new call reads the store again.
 */
#include "Mailboxes.h"

#include "host/local/HtmlText.h"
#include "host/local/LocalStore.h"
#include "host/local/Maildir.h"
#include "host/local/MimeMessage.h"
#include "runs/RunResultsModel.h"
#include "runs/RunTexts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace app {
namespace {

using host::local::AddressField;
using host::local::MimeMessage;

// QDir::filePath joins the two names without checking that the folder exists, so callers must cope
// with a path to nothing.
QString folderPath(const host::local::LocalStore &store, const QString &relative)
{
    return QDir(store.root()).filePath(relative);
}

// Sub-folders of a Maildir folder, depth first, by name.
void addSubFolders(const host::local::LocalStore &store, const QString &relative, QList<Mailbox> &list)
{
    // A folder that does not exist gives an empty list here, which also ends the recursion.
    const QStringList names =
        QDir(folderPath(store, relative)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // The reserved names belong to the Maildir layout itself; listing them would show a
        // folder's own storage as sub-folders.
        if (name.startsWith(u'.') || host::local::maildir::reservedNames.contains(name))
            continue;
        const QString sub = relative + u'/' + name;
        // Sub-folders get the kind Sent, so they are listed and guarded like Sent Items. The title
        // is the whole relative path: "A" below "Sent Items" becomes "Sent Items/A", and "B"
        // inside it "Sent Items/A/B". Appending before the recursion puts a parent above its
        // children.
        list.append({Mailbox::Kind::Sent, sub, folderPath(store, sub)});
        addSubFolders(store, sub, list);
    }
}

// Joins To, Cc and Bcc in that order into one line; a field without addresses adds nothing, not
// even a comma.
QString recipientsOf(const MimeMessage &message)
{
    QStringList all;
    for (const AddressField field : {AddressField::To, AddressField::Cc, AddressField::Bcc})
        all += message.addresses(field);
    return all.join(u", "_s);
}

// The Date header counts when it parses as an RFC 2822 date. A missing or malformed one falls back
// to the file's modification time, so the message still has a place in the sort by date.
QDateTime dateOf(const MimeMessage &message, const QString &file)
{
    const QDateTime stated = QDateTime::fromString(message.header(u"Date"_s).trimmed(), Qt::RFC2822Date);
    return stated.isValid() ? stated : QFileInfo(file).lastModified();
}

// Gives an empty string when nobody was refused, so callers can append the result without a test
// of their own. One refusal reads "; refused: address (reply)".
QString refusedText(const QList<host::RecipientReply> &refused)
{
    QStringList parts;
    for (const host::RecipientReply &reply : refused)
        parts.append(u"%1 (%2)"_s.arg(reply.address, reply.reply));
    return parts.isEmpty() ? QString() : u"; refused: "_s + parts.join(u", "_s);
}

QString waitingState(const host::local::DeliveryState &state)
{
    // No attempt made and no time set for one means the message is simply queued. Otherwise the
    // text tells when the next attempt is due and how the last one ended.
    if (state.attempts == 0 && !state.nextAttempt.isValid())
        return u"waiting"_s + refusedText(state.refused);
    return u"next attempt %1 (attempt %2 failed: %3)"_s
               .arg(state.nextAttempt.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s))
               .arg(state.attempts)
               .arg(state.lastReply)
        + refusedText(state.refused);
}

// The entry already carries recipients and subject, so no message file is opened here.
ListedMessage fromOutbox(const host::local::Outbox::Listed &entry, const QString &state)
{
    return {entry.id, entry.date, entry.recipients.join(u", "_s), entry.subject, state};
}

// The file of a message listed by id: Outbox ids name files in the Outbox, others are paths.
QString fileOf(host::local::LocalStore &store, const Mailbox &mailbox, const QString &id)
{
    // An Outbox id "x" becomes "new/x" below the Outbox path, and an in-doubt id "x" becomes
    // ".indoubt/x". Run ids do not belong here: previewText() handles runs before it calls this.
    switch (mailbox.kind) {
    case Mailbox::Kind::Outbox: return QDir(store.outbox().path()).filePath(u"new/"_s + id);
    case Mailbox::Kind::InDoubt: return QDir(store.outbox().path()).filePath(u".indoubt/"_s + id);
    default: return id;
    }
}

}   // namespace

QList<Mailbox> mailboxes(const host::local::LocalStore &store)
{
    // The order here is the order of the folder list, with the sub-folders directly below Sent
    // Items. In doubt has no path because its rows are asked from the Outbox, not read from a
    // folder. The titles must stay distinct, since the main window finds the chosen folder again
    // by title.
    QList<Mailbox> list{
        {Mailbox::Kind::Drafts, u"Drafts"_s, folderPath(store, u"Drafts"_s)},
        {Mailbox::Kind::Outbox, u"Outbox"_s, folderPath(store, u"Outbox"_s)},
        {Mailbox::Kind::InDoubt, u"In doubt"_s, {}},
        {Mailbox::Kind::Sent, u"Sent Items"_s, folderPath(store, u"Sent Items"_s)},
    };
    addSubFolders(store, u"Sent Items"_s, list);
    list.append({Mailbox::Kind::Failed, u"Failed"_s, folderPath(store, u"Failed"_s)});
    list.append({Mailbox::Kind::Runs, u"Mailing runs"_s, folderPath(store, u"Runs"_s)});
    return list;
}

QList<ListedMessage> listMessages(host::local::LocalStore &store, const Mailbox &mailbox)
{
    QList<ListedMessage> list;
    switch (mailbox.kind) {
    case Mailbox::Kind::Outbox:
        for (const auto &entry : store.outbox().waiting())
            list.append(fromOutbox(entry, waitingState(entry.state)));
        break;
    case Mailbox::Kind::InDoubt:
        for (const auto &entry : store.outbox().inDoubt()) {
            list.append(fromOutbox(
                entry,
                u"in doubt since %1: %2"_s.arg(entry.state.inDoubtSince.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s),
                                               entry.state.inDoubtReason)));
        }
        break;
    case Mailbox::Kind::Runs:
        // A run has no single recipient, so its row count fills the recipient column, such as "12
        // rows".
        for (const host::RunSummary &run : store.runs().runs()) {
            const QString unfinished = run.unfinished() ? u" (unfinished)"_s : QString();
            list.append({run.id, run.created, u"%1 rows"_s.arg(run.counts.rows), run.subject,
                         runs::countsText(run.counts) + unfinished});
        }
        break;
    case Mailbox::Kind::Drafts:
    case Mailbox::Kind::Sent:
    case Mailbox::Kind::Failed:
        for (const QString &file : host::local::maildir::messageFiles(mailbox.path)) {
            const auto message = MimeMessage::readFile(file);
            // An unreadable file keeps its row, with the error as its state and the file time as
            // its date, so the user can still see it.
            if (!message) {
                list.append({file, QFileInfo(file).lastModified(), {}, {}, message.error()});
                continue;
            }
            // A draft keeps an empty state. A sent message reads "sent" unless its header names
            // refused recipients, in which case they are shown too.
            QString state;
            if (mailbox.kind == Mailbox::Kind::Failed)
                state = u"refused: "_s + message->header(host::local::failureHeader);
            else if (mailbox.kind == Mailbox::Kind::Sent && !message->header(host::local::refusedHeader).isEmpty())
                state = u"sent; refused: "_s + message->header(host::local::refusedHeader);
            else if (mailbox.kind == Mailbox::Kind::Sent)
                state = u"sent"_s;
            list.append({file, dateOf(*message, file), recipientsOf(*message), message->subject(), state});
        }
        break;
    }
    // The sort is stable, so messages with equal dates keep the order they were read in and do not
    // swap places between refreshes.
    std::stable_sort(list.begin(), list.end(),
                     [](const ListedMessage &a, const ListedMessage &b) { return a.date > b.date; });
    return list;
}

QString previewText(host::local::LocalStore &store, const Mailbox &mailbox, const QString &id)
{
    // A run's id names a record, not a message file, so it must be answered before fileOf() is
    // reached.
    if (mailbox.kind == Mailbox::Kind::Runs) {
        const auto run = store.runs().run(id);
        if (!run)
            return u"The store has no run %1."_s.arg(id);
        const QString end = run->lastEnd.isEmpty() ? u"not ended (going on, or the program stopped)"_s : run->lastEnd;
        return u"Subject: %1\nStarted: %2\nRows: %3\n%4\nLast pass: %5\n\nOpen it (Enter or double-click) for the "
               "result of every row."_s.arg(run->subject, run->created.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s))
                   .arg(run->counts.rows)
                   .arg(runs::countsText(run->counts), end);
    }
    const auto message = MimeMessage::readFile(fileOf(store, mailbox, id));
    if (!message)
        return message.error();
    // The plain text part wins; the HTML body is converted only when the plain one is empty.
    const QString plain = message->plainBody();
    const QString body = plain.isEmpty() ? host::local::htmlToPlainText(message->htmlBody()) : plain;
    QStringList lines{u"From: %1 <%2>"_s.arg(message->fromName(), message->fromAddress()),
                      u"To: %1"_s.arg(recipientsOf(*message)), u"Subject: %1"_s.arg(message->subject()),
                      u"Message-ID: %1"_s.arg(message->messageId())};
    const QStringList attachments = [&] {
        QStringList names;
        for (const auto &attachment : message->attachments())
            names.append(attachment.fileName);
        return names;
    }();
    if (!attachments.isEmpty())
        lines.append(u"Attachments: %1"_s.arg(attachments.join(u", "_s)));
    return lines.join(u'\n') + u"\n\n"_s + body;
}

}   // namespace app

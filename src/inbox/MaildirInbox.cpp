/*
 * Hands the messages of a Maildir that the cursor does not list as seen to a handler, and moves
 * the recognised ones to a sub-folder. readNew() gathers new/ and cur/ into one sorted list, then
 * reads file by file and adds a message's unique name to the returned cursor once the handler has
 * come back. A handler that throws mm::Error thus ends the read with its message still unseen,
 * while the earlier ones stay in the result.
 */
#include "MaildirInbox.h"

#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace inbox {

namespace {

// "1700.a.host:2,S" and "1700.a.host" both give "1700.a.host"; a name without a colon comes back
// whole.
QString uniqueName(const QString &fileName)
{
    return fileName.section(u':', 0, 0);
}

struct Entry {
    QFileInfo file;
    QString sub;   // "new" or "cur"
};

}   // namespace

MaildirInbox::MaildirInbox(QString folder, QString moveTo) : m_folder(std::move(folder)), m_moveTo(std::move(moveTo)) {}

ReadResult MaildirInbox::readNew(const InboxCursor &cursor, const Handler &handle)
{
    ReadResult result;
    result.cursor = cursor;
    const QDir root(m_folder);
    if (!root.exists(u"cur"_s) || !root.exists(u"new"_s)) {
        result.error = u"%1 is not a Maildir folder (it has no cur and new folders)."_s.arg(
            QDir::toNativeSeparators(m_folder));
        return result;
    }
    QList<Entry> entries;
    for (const QString &sub : {u"new"_s, u"cur"_s}) {
        const QFileInfoList files = QDir(root.filePath(sub)).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &file : files) {
            if (!cursor.seen.contains(uniqueName(file.fileName())))
                entries.append({file, sub});
        }
    }
    // Oldest first: by arrival in the folder, then by name (which starts with the time).
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const QDateTime ta = a.file.lastModified(), tb = b.file.lastModified();
        return ta != tb ? ta < tb : a.file.fileName() < b.file.fileName();
    });

    const QString target = m_moveTo.isEmpty() ? QString() : root.filePath(u"."_s + m_moveTo);
    if (!target.isEmpty()) {
        for (const QString &sub : {u"cur"_s, u"new"_s, u"tmp"_s}) {
            // All three folders are made before the first message is handled, so a failure here
            // returns with nothing read and the cursor unchanged.
            if (!QDir().mkpath(QDir(target).filePath(sub))) {
                result.error = u"The folder %1 for recognised messages cannot be created."_s.arg(
                    QDir::toNativeSeparators(target));
                return result;
            }
        }
    }
    for (const Entry &entry : entries) {
        QFile file(entry.file.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;   // moved or removed by a mail program meanwhile: the next read sees where it went
        const QByteArray bytes = file.readAll();
        file.close();
        Handled handled = Handled::Left;
        try {
            handled = handle(bytes);
        } catch (const mm::Error &error) {
            result.error = error.description();
            break;
        }
        // Marked as seen before the move is tried: a message that cannot be moved stays where it
        // is and is not handled twice.
        result.cursor.seen.insert(uniqueName(entry.file.fileName()));
        ++result.read;
        // QFile::rename does not overwrite, so a file of the same name in the target leaves this
        // one in place and uncounted. The flags in the name and the new/cur place are kept.
        if (handled == Handled::Recognised && !target.isEmpty()
            && QFile::rename(entry.file.filePath(), QDir(target).filePath(entry.sub + u'/' + entry.file.fileName()))) {
            ++result.moved;
        }
    }
    return result;
}

}   // namespace inbox

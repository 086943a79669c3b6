/*
 * Opens the mail store's directory tree and hands out its folders, drafts and deletions. Opening
 * makes the directories, takes the lock file and then opens the database; only then is a store
 * object built, which keeps lock and database as long as it lives. Drafts and deletions change the
 * file first and the index second, so the index follows what is on disk. Expected failures come
 * back as results, while an unknown default folder type throws.
 */
#include "LocalStore.h"

#include "ContactFolder.h"
#include "MimeMessage.h"
#include "host/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

const QString contactsName = u"Contacts"_s;
const QString sentItemsName = u"Sent Items"_s;
// Each of these is made as a Maildir when the store opens; the contacts folder is a plain
// directory and so stays out of the list.
const QStringList mailFolderNames{sentItemsName, u"Outbox"_s, u"Drafts"_s, u"Failed"_s};

}   // namespace

// The index and the outbox are built from the members, since the parameters have been moved from
// by then. The outbox takes the index and the database, so both must be initialised before it.
LocalStore::LocalStore(QString root, maildir::Sync sync, std::unique_ptr<QLockFile> lock,
                       std::unique_ptr<RunDatabase> runs)
    : m_root(std::move(root)),
      m_sync(sync),
      m_lock(std::move(lock)),
      m_runs(std::move(runs)),
      m_index(m_root, *m_runs),
      m_outbox(m_root, sync, *m_runs, m_index),
      m_serverSizes(std::make_shared<ServerSizes>(ServerSizes::pathIn(m_root)))
{
}

QString LocalStore::defaultRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(u"corvane-mass-mailer/store"_s);
}

mm::Result<std::unique_ptr<LocalStore>> LocalStore::open(const QString &root, maildir::Sync sync)
{
    const QString absolute = QDir(root).absolutePath();
    if (!QDir().mkpath(QDir(absolute).filePath(contactsName)))
        return mm::ResultError{u"The mail store %1 cannot be created."_s.arg(absolute)};
    for (const QString &name : mailFolderNames) {
        if (const auto made = maildir::create(QDir(absolute).filePath(name)); !made)
            return mm::ResultError{made.error()};
    }
    auto lock = std::make_unique<QLockFile>(QDir(absolute).filePath(u".lock"_s));
    // Zero turns off the test by age, so a lock held for hours is not taken for a leftover.
    lock->setStaleLockTime(0);   // a lock is held only while its program runs
    if (!lock->tryLock())
        return mm::ResultError{u"The mail store %1 is in use by another program."_s.arg(absolute)};
    // Opened only under the lock. If this fails, returning destroys the lock object, which frees
    // the store again.
    auto runs = RunDatabase::open(absolute, sync == maildir::Sync::Yes);
    if (!runs)
        return mm::ResultError{runs.error()};
    return std::unique_ptr<LocalStore>(new LocalStore(absolute, sync, std::move(lock), std::move(runs).value()));
}

QString LocalStore::contactsPathOf(const QString &root)
{
    return QDir(root).filePath(contactsName);
}

std::shared_ptr<Folder> LocalStore::GetDefaultFolder(int folderType) const
{
    switch (folderType) {
    case olFolderContacts: return std::make_shared<ContactFolder>(contactsPath());
    case olFolderSentMail: return mailFolder(sentItemsName);
    default: throw mm::Error(u"The store has no default folder of type %1."_s.arg(folderType));
    }
}

std::shared_ptr<MailFolder> LocalStore::mailFolder(const QString &relativePath) const
{
    return std::make_shared<MailFolder>(m_root, relativePath);
}

// An empty path makes a new file in Drafts; any other path is written in place. The result is the
// path to pass next time, so that a second save replaces the draft instead of adding another.
mm::Result<QString> LocalStore::saveDraft(const MimeMessage &message, const QString &path)
{
    QString written = path;
    if (path.isEmpty()) {
        const auto stored = maildir::store(QDir(m_root).filePath(draftsFolder), u"cur"_s,
                                           maildir::uniqueName() + u".eml"_s, message.toBytes(), m_sync);
        if (!stored)
            return stored;
        written = *stored;
    } else if (const auto saved = message.writeFile(path); !saved) {
        return mm::ResultError{saved.error()};
    }
    const FolderIndex::Place place = m_index.placeOf(written);
    if (place.folder == draftsFolder) {   // a message file kept elsewhere is not the store's
        try {
            m_index.apply(m_index.put(
                FolderIndex::entryOf(message, place.folder, place.name, written, QFileInfo(written).size())));
        } catch (const mm::Error &) {   // the draft is saved; the next start lists it
        }
    }
    return written;
}

// A file that is already gone counts as deleted, so a call that failed at the index can be
// repeated to remove the entry left behind.
mm::Result<> LocalStore::removeMessage(const QString &folder, const QString &name)
{
    const QString path = m_index.filePath(folder, name);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return mm::ResultError{u"%1 cannot be deleted."_s.arg(path)};
    try {
        m_index.apply(m_index.remove(folder, name));
    } catch (const mm::Error &error) {
        return mm::ResultError{error.description()};
    }
    return {};
}

}   // namespace host::local

#include "LocalStore.h"

#include "ContactFolder.h"
#include "host/Error.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

const QString contactsName = u"Contacts"_s;
const QString sentItemsName = u"Sent Items"_s;
const QStringList mailFolderNames{sentItemsName, u"Outbox"_s, u"Drafts"_s, u"Failed"_s};

}   // namespace

LocalStore::LocalStore(QString root, maildir::Sync sync, std::unique_ptr<QLockFile> lock,
                       std::unique_ptr<RunDatabase> runs)
    : m_root(std::move(root)),
      m_sync(sync),
      m_lock(std::move(lock)),
      m_runs(std::move(runs)),
      m_outbox(m_root, sync, *m_runs),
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
    lock->setStaleLockTime(0);   // a lock is held only while its program runs
    if (!lock->tryLock())
        return mm::ResultError{u"The mail store %1 is in use by another program."_s.arg(absolute)};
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

}   // namespace host::local

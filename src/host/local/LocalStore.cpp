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

LocalStore::LocalStore(QString root, maildir::Sync sync)
    : m_root(std::move(root)), m_sync(sync), m_lock(QDir(m_root).filePath(u".lock"_s)), m_outbox(m_root, sync)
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
    std::unique_ptr<LocalStore> store(new LocalStore(absolute, sync));
    store->m_lock.setStaleLockTime(0);   // a lock is held only while its program runs
    if (!store->m_lock.tryLock())
        return mm::ResultError{u"The mail store %1 is in use by another program."_s.arg(absolute)};
    return store;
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

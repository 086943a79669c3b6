/*
 * Presents Maildir directories as folders with numbered sub-folders and messages. A MailFolder is
 * only a root and a relative path; its two collections refer back to it and read the disk when
 * asked. Sub-folders are listed anew at each call, while the message list is kept from its first
 * use.
 */
#include "MailFolder.h"

#include "FolderTree.h"
#include "LocalMailItem.h"
#include "Maildir.h"
#include "MimeMessage.h"
#include "host/Error.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// Entry numbers start at 1, so callers subtract 1 for the list position; an empty folder rejects
// every number.
void checkIndex(int index, qsizetype count, const QString &folderName)
{
    if (index < 1 || index > count)
        throw mm::Error(u"The folder \"%1\" has no entry number %2."_s.arg(folderName).arg(index));
}

}   // namespace

MailFolder::MailFolder(QString storeRoot, QString relativePath)
    : m_storeRoot(std::move(storeRoot)), m_relativePath(std::move(relativePath))
{
}

QString MailFolder::Name() const
{
    return QFileInfo(m_relativePath).fileName();
}

QString MailFolder::path() const
{
    return QDir(m_storeRoot).filePath(m_relativePath);
}

std::shared_ptr<MailFolder> MailFolder::child(const QString &name) const
{
    return std::make_shared<MailFolder>(m_storeRoot, m_relativePath + u'/' + name);
}

int MailFolderCollection::Count()
{
    return int(sortedEntries(m_owner.path(), QDir::Dirs, maildir::reservedNames).size());
}

std::shared_ptr<Folder> MailFolderCollection::Item(int index)
{
    // The same listing as in Count, so the numbers 1 to Count fit as long as the directory does
    // not change in between.
    const QStringList names = sortedEntries(m_owner.path(), QDir::Dirs, maildir::reservedNames);
    checkIndex(index, names.size(), m_owner.Name());
    return m_owner.child(names.at(index - 1));
}

std::shared_ptr<Folder> MailFolderCollection::Add(const QString &name)
{
    // The name is checked before anything is created on disk.
    checkNewFolderName(m_owner.path(), name, maildir::reservedNames);
    auto folder = m_owner.child(name);
    if (const auto created = maildir::create(folder->path()); !created)
        throw mm::Error(created.error());
    return folder;
}

const QStringList &MailItemCollection::files()
{
    // Count and Item share this one list, so numbers stay stable while a caller loops, even when
    // new messages arrive. A message file moved or removed meanwhile makes Item throw.
    if (!m_files)
        m_files = maildir::messageFiles(m_owner.path());
    return *m_files;
}

int MailItemCollection::Count()
{
    return int(files().size());
}

std::shared_ptr<host::Item> MailItemCollection::Item(int index)
{
    checkIndex(index, files().size(), m_owner.Name());
    auto message = MimeMessage::readFile(files().at(index - 1));
    if (!message)
        throw mm::Error(message.error());
    return std::make_shared<LocalMailItem>(std::move(message).value());
}

}   // namespace host::local

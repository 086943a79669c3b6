/*
 * Presents a directory as a contact folder with two lazy lists, one of sub-folders and one of
 * cards. Both are filled at their first use and then answer from memory, so later changes on disk
 * do not show in the same object; Add keeps the sub-folder list in step itself. Indexes are
 * 1-based and checked before use.
 */
#include "ContactFolder.h"

#include "FolderTree.h"
#include "LocalContactItem.h"
#include "host/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

void checkIndex(int index, int count)
{
    if (index < 1 || index > count)
        throw mm::Error(u"There is no item %1 in a collection of %2."_s.arg(index).arg(count),
                        mm::ErrorKind::SubscriptOutOfRange);
}

}   // namespace

// m_path is declared first, so the two lists copy it when it is already set; the parameter has
// been moved from by then.
ContactFolder::ContactFolder(QString path) : m_path(std::move(path)), m_folders(m_path), m_items(m_path) {}

QString ContactFolder::Name() const
{
    return QDir(m_path).dirName();
}

host::FolderCollection &ContactFolder::Folders()
{
    return m_folders;
}

host::ItemCollection &ContactFolder::Items()
{
    return m_items;
}

std::vector<std::shared_ptr<ContactFolder>> &ContactFolder::SubFolders::folders()
{
    if (!m_folders) {
        // A link to this folder or to one above it would make the tree endless: it is left out.
        const QString here = QFileInfo(m_path).canonicalFilePath() + u'/';
        std::vector<std::shared_ptr<ContactFolder>> folders;
        for (const QString &name : sortedEntries(m_path, QDir::Dirs)) {
            const QFileInfo directory(QDir(m_path).filePath(name));
            // The slash at the end of both paths makes whole names match: in /c/ab a link to /c is
            // left out, while a link to /c/a stays, though "/c/ab" begins with "/c/a".
            if (!directory.isSymLink() || !here.startsWith(directory.canonicalFilePath() + u'/'))
                folders.push_back(std::make_shared<ContactFolder>(directory.filePath()));
        }
        // Stored only once complete: if reading throws, the next call reads again.
        m_folders = std::move(folders);
    }
    return *m_folders;
}

int ContactFolder::SubFolders::Count()
{
    return int(folders().size());
}

std::shared_ptr<host::Folder> ContactFolder::SubFolders::Item(int index)
{
    checkIndex(index, Count());
    // This is the same object each time, so what a sub-folder has read is kept; Cards::Item makes
    // a new item for each call.
    return folders()[index - 1];
}

std::shared_ptr<host::Folder> ContactFolder::SubFolders::Add(const QString &name)
{
    checkNewFolderName(m_path, name);
    // Read before mkdir: a first read after it would already list the new folder, and the insert
    // below would add it twice.
    std::vector<std::shared_ptr<ContactFolder>> &list = folders();
    const QString path = QDir(m_path).filePath(name);
    if (!QDir(m_path).mkdir(name))
        throw mm::Error(u"The contact folder %1 cannot be created."_s.arg(QDir::toNativeSeparators(path)),
                        mm::ErrorKind::FileAccess);
    auto folder = std::make_shared<ContactFolder>(path);
    const auto place = std::upper_bound(list.begin(), list.end(), name,
                                        [](const QString &n, const auto &f) { return folderNameLess(n, f->Name()); });
    list.insert(place, folder);
    return folder;
}

const std::vector<ContactFolder::Cards::Entry> &ContactFolder::Cards::entries()
{
    if (m_entries)
        return *m_entries;
    std::vector<Entry> entries;
    for (const QString &fileName : sortedEntries(m_path, QDir::Files)) {
        if (!fileName.endsWith(u".vcf"_s, Qt::CaseInsensitive))
            continue;
        QFile file(QDir(m_path).filePath(fileName));
        if (!file.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened still takes one place, so it is counted and Item() can
            // report it.
            entries.push_back({fileName, 1, mm::ResultError{u"the file cannot be opened: "_s + file.errorString()}});
            continue;
        }
        int position = 0;
        readVCardFile(file, [&](mm::Result<VCard> &&card) {
            entries.push_back({fileName, ++position, std::move(card)});
        });
    }
    m_entries = std::move(entries);
    return *m_entries;
}

int ContactFolder::Cards::Count()
{
    return int(entries().size());
}

std::shared_ptr<host::Item> ContactFolder::Cards::Item(int index)
{
    checkIndex(index, Count());
    const Entry &entry = entries()[index - 1];
    if (!entry.card)
        throw mm::Error(u"Contact %1 of the file %2 cannot be read: %3."_s.arg(
            QString::number(entry.position), QDir::toNativeSeparators(QDir(m_path).filePath(entry.fileName)),
            entry.card.error()));
    const VCard &card = *entry.card;
    if (card.isGroup)
        return std::make_shared<LocalDistListItem>();
    // The file form depends on the cards before it: once one of them is removed, a card known as
    // "file:team.vcf#3" reads as #2 in a new folder object.
    const QString entryId = card.uid.isEmpty() ? u"file:%1#%2"_s.arg(entry.fileName, QString::number(entry.position))
                                               : u"uid:"_s + card.uid;
    return std::make_shared<LocalContactItem>(card, entryId);
}

}   // namespace host::local

/*
 * Lists the folders or files of a store directory in one fixed order and vets the names of new
 * folders. Both leave out dotted and reserved names, so a folder that passes the check is not
 * hidden from the listing by its name.
 */
#include "FolderTree.h"

#include "host/Error.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::local {

bool folderNameLess(const QString &a, const QString &b)
{
    // "Inbox" and "inbox" give 0 here, so the exact text decides and "Inbox" comes first; without
    // that tie-break std::sort could leave them in either order.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QStringList sortedEntries(const QString &directory, QDir::Filters kind, const QStringList &reserved)
{
    const QDir dir(directory);
    if (!dir.exists() || !dir.isReadable())
        throw mm::Error(u"The folder %1 cannot be read."_s.arg(directory), mm::ErrorKind::FileAccess);
    QStringList names = dir.entryList(kind | QDir::NoDotAndDotDot);   // without QDir::Hidden
    names.removeIf([&](const QString &name) { return name.startsWith(u'.') || reserved.contains(name); });
    std::sort(names.begin(), names.end(), folderNameLess);
    return names;
}

void checkNewFolderName(const QString &directory, const QString &name, const QStringList &reserved)
{
    // The test for a leading dot also covers "." and "..".
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.') || reserved.contains(name)) {
        throw mm::Error(
            u"\"%1\" cannot be a folder name: it must not be empty, begin with \".\" or hold \"/\"."_s.arg(name));
    }
    if (QFileInfo::exists(QDir(directory).filePath(name)))
        throw mm::Error(u"The folder %1 cannot be created: that name is taken."_s.arg(QDir(directory).filePath(name)));
}

}   // namespace host::local

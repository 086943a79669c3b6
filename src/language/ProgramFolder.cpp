/*
 * Finds the program folder, which is an override if one is set and otherwise the folder of the
 * binary that holds this code, and looks up files in a folder whatever the case of their names.
 */
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace language {
namespace {

QString g_overriddenFolder;

QString folderOfThisLibrary()
{
    // dladdr names the binary that contains the given address, so passing this function's own
    // address yields the library, or the program it is linked into.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&folderOfThisLibrary), &info) == 0 || info.dli_fname == nullptr)
        return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}   // namespace

QString programFolder()
{
    if (!g_overriddenFolder.isEmpty())
        return g_overriddenFolder;
    // Worked out once, at the first call without an override; a later change of the working
    // directory does not move it.
    static const QString own = folderOfThisLibrary();
    return own;
}

void setProgramFolder(const QString &folder)
{
    g_overriddenFolder = folder;
}

QString findFileIgnoringCase(const QString &folder, const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(u'/'))
        return {};
    const QDir dir(folder);
    if (dir.exists(fileName))   // the exact spelling wins over other spellings of the same name
        return dir.filePath(fileName);
    // Sorted, so that among several spellings the same one is found each time.
    const QStringList entries = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

}   // namespace language

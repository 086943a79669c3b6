#include "LanguageList.h"

#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace dialog {

QStringList FileList(const QString &mask)
{
    const QFileInfo pattern(mask);
    const QStringList names = QDir(pattern.path()).entryList({pattern.fileName()}, QDir::Files, QDir::Unsorted);
    return names.isEmpty() ? QStringList{QString()} : names;
}

QStringList languageEntries(const QStringList &fileNames)
{
    QStringList entries;
    for (const QString &name : fileNames) {
        const QString entry = name.section(u'.', 0, 0).toUpper();
        if (!entry.isEmpty())
            entries.append(entry);
    }
    entries.sort();
    entries.removeDuplicates();
    return entries;
}

QString languageFileMask()
{
    return QDir(language::languageFolder()).filePath(u"*.lng"_s);
}

QString helpFileMask()
{
    return QDir(language::languageFolder()).filePath(u"*.chm"_s);
}

QString helpFile(const QString &language)
{
    return language::findFileIgnoringCase(language::languageFolder(), language + u".chm"_s);
}

}   // namespace dialog

#pragma once

#include <QString>
#include <QStringList>

namespace dialog {

// The names (without folder) of the ordinary files that match the file-name pattern at the end
// of `mask` ("*" and "?"; case is ignored), in the order of the directory listing. Folders,
// hidden and special files are left out. When nothing matches: one empty name.
QStringList FileList(const QString &mask);

// The entries of the language list for the names of language files: the part of each name
// before its first ".", in upper case; sorted, each entry once, empty names left out.
QStringList languageEntries(const QStringList &fileNames);

// Qt's own texts (the file dialog, the standard buttons) in the loaded language: installs Qt's
// translation for the locale its language file names (Text::QtTranslation) in place of the one
// installed before. Qt's texts stay English for English, for a language file without that text
// and when Qt's translation for it is not installed (Debian package qt6-translations-l10n).
void followLanguageInQt();

// The language files and the help files in the language folder.
QString languageFileMask();
QString helpFileMask();

// The help file of `language` in the language folder, found without regard to case; empty
// when there is none.
QString helpFile(const QString &language);

}   // namespace dialog

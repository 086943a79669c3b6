#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts of one language at a time. Every text the add-in shows is LangText(number).
namespace language {

// The texts of the language file loaded last, text 0 first; empty until a load succeeds.
const QStringList &LangTexts();

// Replaces the held texts by those of <program folder>/Languages/<name>.lng (name matched
// without regard to case). Throws mm::Error: FileNotFound when there is no such file or it
// cannot be read, Overflow when it has more than 32,768 lines or more than 1 MB (it is then not
// read into memory); the held texts then stay.
// An empty file changes nothing.
void LoadLanguageFile(const QString &name);

// Text `number` with the parameter places {0}, {1}, ... filled from `params` (values split at
// ",") and every "##" turned into CR LF. Throws mm::Error (SubscriptOutOfRange) when the
// loaded language has no such text.
QString LangText(qint16 number, const QString &params = {});

// The font character set named in the second "/" field of text 0. Throws mm::Error when the
// field is missing, not a number or not a known character set.
qint16 CodePage();

// The Windows code page of a font character set (0 -> 1252, 162 -> 1254, ...); nullopt for a
// number that is no Windows character set.
std::optional<int> windowsCodePage(int charset);

// The folder of the language and help files.
QString languageFolder();

} // namespace language

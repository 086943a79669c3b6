/*
 * Finds language and help files by wildcard, turns file names into list entries, and keeps Qt's
 * own translator in step with the loaded language. The translator in use is remembered between
 * calls, so a repeated call for the same locale changes nothing.
 */
#include "LanguageList.h"

#include "host/Error.h"
#include "language/Language.h"
#include "language/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace dialog {

QStringList FileList(const QString &mask)
{
    const QFileInfo pattern(mask);
    const QStringList names = QDir(pattern.path()).entryList({pattern.fileName()}, QDir::Files, QDir::Unsorted);
    // languageEntries drops this one empty name again, giving an empty list.
    return names.isEmpty() ? QStringList{QString()} : names;
}

QStringList languageEntries(const QStringList &fileNames)
{
    QStringList entries;
    for (const QString &name : fileNames) {
        // "en.v2.lng" gives "EN"; ".lng" gives an empty entry and is left out.
        const QString entry = name.section(u'.', 0, 0).toUpper();
        if (!entry.isEmpty())
            entries.append(entry);
    }
    entries.sort();
    entries.removeDuplicates();
    return entries;
}

void followLanguageInQt()
{
    // One translator for the whole program, as Qt has one set of texts.
    static QPointer<QTranslator> installed;
    QString locale;
    try {
        locale = language::LangText(language::Text::QtTranslation).trimmed();
    } catch (const mm::Error &) {   // no language loaded
    }
    // The translator carries its locale as object name, set after a successful load below.
    if (installed && installed->objectName() == locale)
        return;
    // Goes before the checks below, so English or a failed load leaves Qt without the old
    // translation.
    delete installed;   // removes it from the application
    // "de" and "pt_BR" pass; "de-DE" or an empty text does not.
    static const QRegularExpression localeName(u"^[a-z]{2,3}(_[A-Z]{2})?$"_s);
    if (!QCoreApplication::instance() || locale == u"en" || !localeName.match(locale).hasMatch())
        return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(u"qtbase_"_s + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    translator->setObjectName(locale);
    QCoreApplication::installTranslator(translator);
    installed = translator;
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

/*
 * Splits the filter at its pipes and rebuilds each description and pattern pair as one choice for
 * Qt.
 */
#include "FileFilter.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace dialog {

QString qtFileFilter(const QString &pipeFilter)
{
    // The patterns a description shows at its end, as in "Excel Files (*.xls)".
    static const QRegularExpression shownPatterns(u"\\s*\\([^()]*\\)\\s*$"_s);

    const QStringList parts = pipeFilter.split(u'|');
    QStringList choices;
    // With three parts only i = 0 runs, which drops the unpaired third; an empty filter gives an
    // empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        // "Excel Files (*.xls)" becomes "Excel Files"; otherwise its patterns would appear twice.
        description.remove(shownPatterns);
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == u"*.*")
                pattern = u"*"_s;
        }
        choices.append(description + u" ("_s + patterns.join(u' ') + u')');
    }
    return choices.join(u";;"_s);
}

}   // namespace dialog

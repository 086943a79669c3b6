#include "SkippedReport.h"

#include "language/Language.h"

#include <QLocale>

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace sources {

SkippedReport skippedReport(const ImportOutcome &outcome, const QString &source, const QString &logPath)
{
    const SkippedRows &skipped = outcome.skipped;
    SkippedReport report;
    for (const QString &note : outcome.notes)
        report.records.append({note, QString(), source});
    if (skipped.total() == 0) {
        report.message = outcome.notes.join(u"\r\n"_s);
        return report;
    }
    const QLocale locale;
    for (const SkippedRow &row : skipped.listed) {
        const QString reason = LangText(row.reason == SkipReason::InvalidAddress ? Text::LogInvalidAddress
                                                                                 : Text::LogRecordWithoutAddress);
        report.records.append(
            {reason, row.value, source + u' ' + LangText(Text::Line) + u": "_s + QString::number(row.row)});
    }
    if (const qint64 unlisted = skipped.total() - skipped.listed.size(); unlisted > 0) {
        report.records.append({LangText(Text::LogFurtherRecords), QString::number(unlisted), source});
    }

    QStringList lines = outcome.notes;
    lines.append(LangText(Text::SkippedSummary,
                          QStringList{locale.toString(outcome.imported), locale.toString(skipped.total())}));
    if (skipped.emptyAddress > 0)
        lines.append(LangText(Text::SkippedWithoutAddress, QStringList{locale.toString(skipped.emptyAddress)}));
    if (skipped.invalidAddress > 0)
        lines.append(LangText(Text::SkippedInvalidAddress, QStringList{locale.toString(skipped.invalidAddress)}));
    lines.append(LangText(Text::SkippedSeeLog, QStringList{logPath}));
    report.message = lines.join(u"\r\n"_s);
    return report;
}

}   // namespace sources

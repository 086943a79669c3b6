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
    if (skipped.total() == 0)
        return {};
    const QLocale locale;
    SkippedReport report;
    for (const SkippedRow &row : skipped.listed) {
        const QString reason =
            row.reason == SkipReason::InvalidAddress ? LangText(Text::LogInvalidAddress) : u"Record without an e-mail address:"_s;
        report.records.append({reason, row.value, source + u' ' + LangText(Text::Line) + u": "_s + QString::number(row.row)});
    }
    if (const qint64 unlisted = skipped.total() - skipped.listed.size(); unlisted > 0) {
        report.records.append({u"Further records left out, not listed one by one:"_s, QString::number(unlisted),
                               source});
    }

    QStringList lines{u"%1 records were listed; %2 were left out:"_s.arg(locale.toString(outcome.imported),
                                                                        locale.toString(skipped.total()))};
    if (skipped.emptyAddress > 0)
        lines.append(u"- %1 without an e-mail address"_s.arg(locale.toString(skipped.emptyAddress)));
    if (skipped.invalidAddress > 0)
        lines.append(u"- %1 with an invalid e-mail address"_s.arg(locale.toString(skipped.invalidAddress)));
    lines.append(u"Each one is written with its line or row number to the activity log: %1"_s.arg(logPath));
    report.message = lines.join(u"\r\n"_s);
    return report;
}

} // namespace sources

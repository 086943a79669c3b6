/*
 * Joins two language texts: LangText itself puts the count into text 43, a plain replacement the
 * path into text 42.
 */
#include "RejectedAddressReport.h"

#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;

namespace dialog {

QString rejectedAddressReport(const QString &logPath, qint32 invalidCount)
{
    return LangText(42).replace(u"{0}"_s, logPath) + u"\r\n"_s + LangText(43, QString::number(invalidCount));
}

} // namespace dialog

#pragma once

#include <QString>

namespace dialog {

// The one report of rejected addresses: text 42 naming the activity log, CR LF, text 43 with
// the count. The path goes into "{0}" after the lookup, so a comma in it does not cut it short.
QString rejectedAddressReport(const QString &logPath, qint32 invalidCount);

} // namespace dialog

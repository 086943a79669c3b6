#pragma once

#include "SourceImport.h"
#include "log/ActivityLog.h"

#include <QList>
#include <QString>

namespace sources {

// What the dialog tells about the records an import left out: one message box and the
// activity-log records, one per listed record plus one for those not listed one by one; the
// reader's notes (bytes replaced, stray quotes) come first in both.
struct SkippedReport {
    QString message;
    QList<activitylog::ActivityLog::SkippedRecord> records;
};

// source: the file (and sheet or table) as the log names it; logPath: the activity log.
// Nothing to report (no record left out, no note): an empty message and no records.
SkippedReport skippedReport(const ImportOutcome &outcome, const QString &source, const QString &logPath);

}   // namespace sources

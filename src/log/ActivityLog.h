#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace activitylog {

// The activity log "massmail.log": a start and an end record around every click, and one
// entry per rejected address. Every operation opens the file, writes or reads it and closes
// it again; every failure throws mm::Error with a description the user can act on.
class ActivityLog
{
public:
    using Clock = std::function<QDateTime()>;

    // folder: where the log lies (created when missing). clock: the time of the records.
    explicit ActivityLog(QString folder, Clock clock = &QDateTime::currentDateTime);

    // The per-user state folder: $XDG_STATE_HOME/corvane-mass-mailer (~/.local/state/...).
    static QString defaultFolder();

    QString path() const;

    // Cuts a log of more than 1000 lines to its last 750 lines.
    void TrimActivityLog() const;
    void WriteLogStart() const;
    void WriteLogEnd() const;
    // value: the rejected text; source: where it came from, composed by the caller.
    void LogInvalidAddress(const QString &value, const QString &source) const;

    // One record left out of a list, in the layout of a rejected address: what was wrong
    // (e.g. "Invalid e-mail address:"), the value, and where it is (source and row).
    struct SkippedRecord {
        QString reason;
        QString value;
        QString place;
    };
    // Appends the records in one write.
    void LogSkippedRecords(const QList<SkippedRecord> &records) const;
    // A recipient of a mailing the server refused for good, with its reply.
    void LogRefusedRecipient(const QString &address, const QString &reply) const;

private:
    void append(const QStringList &lines) const;
    QString timeStamp() const;
    QString tempPath() const;

    QString m_folder;
    Clock m_clock;
};

}   // namespace activitylog

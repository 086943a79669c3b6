/*
 * Appends text records to a log file and shortens the file when it grows too long. The Write and
 * Log methods compose their lines and hand them to append(), which opens, writes and closes the
 * file within the call, so no handle stays open between records. TrimActivityLog() works apart
 * from that path: it reads the whole log, writes the tail to a second file and puts that in the
 * log's place. Failures of these file steps leave through fail() as an exception.
 */
#include "ActivityLog.h"

#include "host/Error.h"
#include "host/TextUtil.h"
#include "language/Language.h"

#include <QDir>
#include <QFile>
#include <QLocale>

using language::LangText;
using language::Text;

namespace activitylog {
namespace {

// The gap between the two limits spares rewriting the file at each trim: after a cut to 750 lines,
// about 250 more fit before the next one.
constexpr qsizetype maxLines = 1000;
constexpr qsizetype keptLines = 750;

const QString &separator()
{
    static const QString line(103, u'-');
    return line;
}

// frame: one of the ActivityLogCannot... texts, with the log's path and the reason.
[[noreturn]] void fail(Text frame, const QString &path, const QString &reason)
{
    throw mm::Error(LangText(frame, QStringList{path, reason}), mm::ErrorKind::FileAccess);
}

// A file whose write bits are all cleared is read-only for us too, even for root, who could
// otherwise write to it anyway.
bool markedReadOnly(const QString &path)
{
    return QFile::exists(path)
        && !(QFile::permissions(path) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(Text::ActivityLogCannotRead, path, file.errorString());
    return host::splitLines(QString::fromUtf8(file.readAll()));
}

}   // namespace

ActivityLog::ActivityLog(QString folder, Clock clock) : m_folder(std::move(folder)), m_clock(std::move(clock)) {}

QString ActivityLog::defaultFolder()
{
    // An unset and an empty variable both read as empty here, so both lead to the folder under the
    // home directory.
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty())
        stateHome = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(stateHome).filePath(QStringLiteral("corvane-mass-mailer"));
}

QString ActivityLog::path() const
{
    return QDir(m_folder).filePath(QStringLiteral("massmail.log"));
}

QString ActivityLog::tempPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("mmlog.tmp"));
}

// Follows the system's locale, so the layout differs between machines and is meant for reading,
// not for parsing. The clock must hold a callable: an empty std::function throws when called.
QString ActivityLog::timeStamp() const
{
    const QDateTime now = m_clock();
    const QLocale locale = QLocale::system();
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::LongFormat);
}

void ActivityLog::append(const QStringList &lines) const
{
    const QString logPath = path();
    if (!QDir().mkpath(m_folder))
        fail(Text::ActivityLogCannotCreate, logPath, LangText(Text::ActivityLogFolderNotCreated));
    // Checked before opening, because root could open the file in spite of its cleared write bits.
    if (markedReadOnly(logPath))
        fail(Text::ActivityLogCannotWrite, logPath, LangText(Text::ActivityLogReadOnly));
    QFile file(logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        fail(Text::ActivityLogCannotWrite, logPath, file.errorString());
    // Built whole and written in one call. Each line ends in CR LF, the last one too, so the next
    // record starts on a line of its own; an empty list would still write one blank line.
    const QByteArray record = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    // A short write counts as a failure. The flush brings errors out here, while they can still be
    // reported; the closing in QFile's destructor could not.
    if (file.write(record) != record.size() || !file.flush())
        fail(Text::ActivityLogCannotWrite, logPath, file.errorString());
}

void ActivityLog::TrimActivityLog() const
{
    const QString logPath = path();
    if (!QFile::exists(logPath))
        return;
    const QStringList lines = readLines(logPath);
    if (lines.size() <= maxLines)
        return;

    // Lies in the log's own folder, so the rename below stays within one file system. Truncate
    // drops what an earlier, broken-off trim may have left.
    QFile temp(tempPath());
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(Text::ActivityLogCannotCut, logPath, temp.errorString());
    // With 1001 lines, mid(251) keeps the last 750; exactly 1000 lines never get here.
    const QByteArray kept =
        (lines.mid(lines.size() - keptLines).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    if (temp.write(kept) != kept.size() || !temp.flush())
        fail(Text::ActivityLogCannotCut, logPath, temp.errorString());
    temp.close();

    // QFile::rename does not replace an existing file, so the old log has to go first. The new
    // content is already complete on file by then; a failure before this point leaves the log as
    // it was.
    if (markedReadOnly(logPath) || !QFile::remove(logPath))
        fail(Text::ActivityLogCannotCut, logPath, LangText(Text::ActivityLogReadOnlyOrNotDeleted));
    // If this fails, the kept lines exist in the temporary file alone, which is why the message
    // gives its path.
    if (!QFile::rename(tempPath(), logPath))
        fail(Text::ActivityLogCannotCut, logPath, LangText(Text::ActivityLogNotRenamed, QStringList{tempPath()}));
}

void ActivityLog::WriteLogStart() const
{
    append({separator(), timeStamp() + u' ' + LangText(Text::LogSessionStarted), QString()});
}

void ActivityLog::WriteLogEnd() const
{
    append({QString(), timeStamp() + u' ' + LangText(Text::LogSessionEnded), separator(), QString()});
}

void ActivityLog::LogInvalidAddress(const QString &value, const QString &source) const
{
    // Goes through the list version so that a single address and a batch get the same layout.
    LogSkippedRecords({{LangText(Text::LogInvalidAddress), value, source}});
}

void ActivityLog::LogSkippedRecords(const QList<SkippedRecord> &records) const
{
    // Without this return, append() would add a blank line for an empty list.
    if (records.isEmpty())
        return;
    const QString sourceLabel = QStringLiteral("     ") + LangText(Text::LogSource) + QStringLiteral(": ");
    QStringList lines;
    lines.reserve(records.size() * 2);
    for (const SkippedRecord &record : records) {
        // A value that holds a line break (a quoted CSV value) stays on its record's first line.
        QString value = record.value;
        value.replace(u'\r', u' ').replace(u'\n', u' ');
        lines.append(QStringLiteral("   - ") + record.reason + u' ' + value);
        lines.append(sourceLabel + record.place);
    }
    append(lines);
}

void ActivityLog::LogRefusedRecipient(const QString &address, const QString &reply) const
{
    QString oneLine = reply;
    // Servers may answer in several lines; the entry keeps the reply on one. A CR LF pair becomes
    // two spaces.
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    append({timeStamp() + u' ' + LangText(Text::LogRefusedByServer) + u' ' + address,
            QStringLiteral("     ") + LangText(Text::LogReply) + u' ' + oneLine});
}

}   // namespace activitylog

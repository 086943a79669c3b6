#pragma once

#include <QDateTime>
#include <QString>

#include <deque>
#include <mutex>
#include <optional>

namespace host::local {

// Limits an account sets on its own sending; 0 means no limit.
struct ThrottleLimits {
    int perMinute = 0;
    int perHour = 0;
    int perDay = 0;
    int recipientsPerMessage = 0;   // at most this many recipients in one transaction
    int pauseSeconds = 0;           // at least this long between two messages

    bool any() const { return perMinute > 0 || perHour > 0 || perDay > 0 || pauseSeconds > 0; }
};

// Counts the messages an account sent over the last day and says when the next may go.
// The times are kept in a file, so the counts survive a restart. Thread-safe.
class Throttle
{
public:
    // file: where the times are kept (created when missing).
    Throttle(QString file, ThrottleLimits limits);

    void setLimits(const ThrottleLimits &limits);
    ThrottleLimits limits() const;

    // Takes a permit for one message at `now`, or says until when none is free.
    std::optional<QDateTime> acquire(const QDateTime &now);
    // Returns the permit taken at `now` when no message used it.
    void giveBack(const QDateTime &now);
    // How many messages went in the last minute, hour and day (for the status bar).
    int sentWithin(const QDateTime &now, qint64 seconds) const;

private:
    void forgetBefore(const QDateTime &cutoff);
    void append(const QDateTime &time);

    QString m_file;
    mutable std::mutex m_mutex;
    ThrottleLimits m_limits;
    std::deque<qint64> m_times;   // milliseconds since the epoch, oldest first
    int m_appendedSinceCompaction = 0;
};

}   // namespace host::local

/*
 * Keeps a sliding log of send times, in memory and in a file with one decimal millisecond value
 * per line. acquire drops times a day old or older, works out the earliest moment that satisfies
 * the pause and the three windows, and records a send only if that moment has come and some limit
 * is set. giveBack takes the time out of memory again. One mutex guards times and limits;
 * forgetBefore and append take no lock themselves and must run with it held.
 */
#include "Throttle.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace host::local {
namespace {

constexpr qint64 minuteMs = qint64{60} * 1000;
constexpr qint64 hourMs = 60 * minuteMs;
constexpr qint64 dayMs = 24 * hourMs;

}   // namespace

Throttle::Throttle(QString file, ThrottleLimits limits) : m_file(std::move(file)), m_limits(limits)
{
    QFile stored(m_file);
    if (!stored.open(QIODevice::ReadOnly))
        return;
    while (!stored.atEnd()) {
        bool ok = false;
        // A line that does not parse as a number is skipped and costs only its own entry.
        const qint64 ms = stored.readLine().trimmed().toLongLong(&ok);
        if (ok)
            m_times.push_back(ms);
    }
    std::sort(m_times.begin(), m_times.end());
}

void Throttle::setLimits(const ThrottleLimits &limits)
{
    const std::lock_guard lock(m_mutex);
    m_limits = limits;
}

ThrottleLimits Throttle::limits() const
{
    const std::lock_guard lock(m_mutex);
    return m_limits;
}

int Throttle::sentWithin(const QDateTime &now, qint64 seconds) const
{
    const std::lock_guard lock(m_mutex);
    const qint64 cutoff = now.toMSecsSinceEpoch() - seconds * 1000;
    return int(std::count_if(m_times.begin(), m_times.end(), [cutoff](qint64 t) { return t > cutoff; }));
}

std::optional<QDateTime> Throttle::acquire(const QDateTime &now)
{
    const std::lock_guard lock(m_mutex);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // A day is the longest window, so times older than that can no longer delay a send.
    forgetBefore(now.addMSecs(-dayMs));

    qint64 freeAt = nowMs;
    if (m_limits.pauseSeconds > 0 && !m_times.empty())
        freeAt = std::max(freeAt, m_times.back() + qint64(m_limits.pauseSeconds) * 1000);
    // With `limit` sends allowed per `window`, the next may go once the limit-th latest one
    // has left the window.
    const auto window = [&](int limit, qint64 windowMs) {
        if (limit <= 0 || qsizetype(m_times.size()) < limit)
            return;
        // With perMinute 3 and sends at 0, 10, 20 and 65 s, the third latest is 10 s, so the next
        // may go at 70 s, when only 20 and 65 are still inside the window.
        const qint64 limitThLatest = m_times[m_times.size() - size_t(limit)];
        freeAt = std::max(freeAt, limitThLatest + windowMs);
    };
    window(m_limits.perMinute, minuteMs);
    window(m_limits.perHour, hourMs);
    window(m_limits.perDay, dayMs);
    if (freeAt > nowMs)
        return QDateTime::fromMSecsSinceEpoch(freeAt, Qt::UTC);
    if (m_limits.any())
        append(now);
    return std::nullopt;
}

void Throttle::giveBack(const QDateTime &now)
{
    const std::lock_guard lock(m_mutex);
    if (!m_limits.any())
        return;
    const auto taken = std::find(m_times.rbegin(), m_times.rend(), now.toMSecsSinceEpoch());
    if (taken == m_times.rend())
        return;
    // base() points one element past the one a reverse iterator names, hence the step with next
    // first.
    m_times.erase(std::next(taken).base());
    // The file keeps the time: a restart counts one message too many, never one too few.
}

void Throttle::forgetBefore(const QDateTime &cutoff)
{
    const qint64 cutoffMs = cutoff.toMSecsSinceEpoch();
    while (!m_times.empty() && m_times.front() <= cutoffMs)
        m_times.pop_front();
}

void Throttle::append(const QDateTime &time)
{
    m_times.push_back(time.toMSecsSinceEpoch());
    // Appended line by line; rewritten whole once the file holds mostly forgotten times.
    if (++m_appendedSinceCompaction > 1000 && m_appendedSinceCompaction > qsizetype(m_times.size())) {
        // The new time is already in m_times, so the rewrite includes it. Without a successful
        // commit the old file stays in place and the counter keeps its value, so the next append
        // tries again.
        QSaveFile file(m_file);
        if (file.open(QIODevice::WriteOnly)) {
            for (const qint64 t : m_times)
                file.write(QByteArray::number(t) + '\n');
            if (file.commit())
                m_appendedSinceCompaction = 0;
        }
        return;
    }
    QFile file(m_file);
    if (file.open(QIODevice::Append))
        file.write(QByteArray::number(time.toMSecsSinceEpoch()) + '\n');
}

}   // namespace host::local

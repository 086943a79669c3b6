#pragma once

#include "host/local/Clock.h"

#include <algorithm>
#include <mutex>

// A clock a test moves by hand; read from any thread.
class FakeClock final : public host::local::Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)) : m_now(std::move(start))
    {
    }

    QDateTime now() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_now;
    }
    void advance(qint64 seconds)
    {
        const std::lock_guard lock(m_mutex);
        m_now = m_now.addSecs(seconds);
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

// A time-out clock a test moves by hand, or that moves by `step` each time it is read (so a
// transfer looks as slow as the test wants); read from any thread. Its waits are short, so a
// move is noticed at once.
class FakeTimeoutClock final : public host::local::TimeoutClock
{
public:
    explicit FakeTimeoutClock(qint64 stepMsecs = 0, int waitMsecs = 10) : m_step(stepMsecs), m_wait(waitMsecs) {}

    qint64 msecs() const override
    {
        const std::lock_guard lock(m_mutex);
        ++m_reads;
        return m_now += m_step;
    }
    int waitMsecs(qint64 remaining) const override { return int(std::clamp<qint64>(remaining, 0, m_wait)); }

    void advance(qint64 seconds)
    {
        const std::lock_guard lock(m_mutex);
        m_now += seconds * 1000;
    }
    qint64 reads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    qint64 elapsedSeconds() const
    {
        const std::lock_guard lock(m_mutex);
        return m_now / 1000;
    }

private:
    mutable std::mutex m_mutex;
    mutable qint64 m_now = 0;
    mutable qint64 m_reads = 0;
    qint64 m_step;
    int m_wait;
};

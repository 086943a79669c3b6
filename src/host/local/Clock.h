#pragma once

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace host::local {

// Where delivery takes the time from: the system clock in the program, a clock a test sets.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// Where time-outs take the time from: a steady clock in the program, a clock a test moves.
class TimeoutClock
{
public:
    virtual ~TimeoutClock() = default;
    // Milliseconds since some fixed point; never goes back.
    virtual qint64 msecs() const = 0;
    // How long one wait for the network may block, with `remaining` left until a time-out:
    // a test clock keeps the waits short so it notices when it was moved.
    virtual int waitMsecs(qint64 remaining) const = 0;
};

class SteadyClock final : public TimeoutClock
{
public:
    qint64 msecs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int waitMsecs(qint64 remaining) const override { return int(std::clamp<qint64>(remaining, 0, 60'000)); }
};

}   // namespace host::local

#pragma once

#include <QDateTime>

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

}   // namespace host::local

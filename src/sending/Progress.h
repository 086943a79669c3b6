#pragma once

#include <QString>

namespace sending {

// What the send engine shows while it runs: the progress window, or a recorder in tests.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void setText(const QString &text) = 0;
    // Why a run stopped, shown below the text.
    virtual void setDetail(const QString &detail) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual int maximum() const = 0;
    virtual void setValue(int value) = 0;
    // The user asked the run to stop (Stop, Escape or closing the window while it runs).
    virtual bool stopRequested() const = 0;
};

}   // namespace sending

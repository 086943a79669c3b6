#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <mutex>

// What corvane-send's messages add so that they say what to do: the option meant, the
// separator that fits the file, values cut to a readable length.
namespace cli {

// `value` for a message: at most `max` characters, the rest cut with an ellipsis.
QString shortened(const QString &value, qsizetype max = 60);

// The option of `known` (names without "--") closest to `given`: at most two letters added,
// left out or changed, or "-" and case aside the same; empty when none is that close.
QString closestOption(const QString &given, const QStringList &known);

// The separator among ";", tab, "|", "," and ":" that cuts `headerLine` into the most fields,
// as the user would give it to --separator ("{TAB}" for a tab); empty when none gives more
// fields than `current` (the resolved separator in use).
QString likelySeparator(const QString &headerLine, const QString &current);

// A pause for the account's limits told as lines of their own (no terminal to rewrite a
// progress line): once when it starts, however often the limits are looked at, and once when
// it ends. Safe from any thread.
class PauseNotice
{
public:
    // The line to print for a pause until `until`; empty when that pause was told already.
    QString paused(const QDateTime &until);
    // The line to print when delivery goes on after a pause that was told; else empty.
    QString deliveryGoesOn();

private:
    std::mutex m_mutex;
    QDateTime m_until;   // the end of the pause last told; invalid when none is going on
};

}   // namespace cli

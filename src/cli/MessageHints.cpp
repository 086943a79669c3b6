/*
 * Works out small additions to messages: a shortened value, the option probably meant, a separator
 * that fits better, and pause lines told once. The text helpers keep no state, while PauseNotice
 * remembers the end of the last pause told, under its mutex, so that repeated calls from several
 * threads yield one line.
 */
#include "MessageHints.h"

#include "sources/CsvSource.h"

#include <QList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace cli {
namespace {

// Letters added, left out or changed to turn `a` into `b`.
qsizetype editDistance(const QString &a, const QString &b)
{
    // Two rows of the distance table are enough, as each cell needs the row above and its left
    // neighbour. Two swapped letters count as two changes: "tabel" to "table" gives 2.
    QList<qsizetype> previous(b.size() + 1);
    QList<qsizetype> current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype change = previous[j - 1] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, change});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

QString bare(const QString &option)
{
    return option.toLower().remove(u'-');
}

}   // namespace

QString shortened(const QString &value, qsizetype max)
{
    if (value.size() <= max)
        return value;
    // One place is kept for the ellipsis: with max 60, a value of 61 characters becomes 59 and the
    // ellipsis.
    return value.left(max - 1) + u'…';
}

QString closestOption(const QString &given, const QStringList &known)
{
    QString best;
    // Starting at 3 with a strict comparison admits distances 0 to 2, and the earlier option wins
    // a tie.
    qsizetype bestDistance = 3;
    for (const QString &option : known) {
        const qsizetype distance = bare(option) == bare(given) ? 0 : editDistance(given.toLower(), option);
        if (distance < bestDistance) {
            best = option;
            bestDistance = distance;
        }
    }
    return best;
}

QString likelySeparator(const QString &headerLine, const QString &current)
{
    // The current separator sets the mark to beat. "Email;Name;City" is one field at ",", so ";"
    // with three fields is proposed; a later candidate must give more than three to replace it.
    qsizetype most = sources::splitFields(headerLine, current).size();
    QString best;
    for (const QString &candidate : {u";"_s, u"\t"_s, u"|"_s, u","_s, u":"_s}) {
        if (candidate == current)
            continue;
        const qsizetype fields = sources::splitFields(headerLine, candidate).size();
        if (fields > most && fields >= 2) {
            most = fields;
            best = candidate == u"\t"_s ? u"{TAB}"_s : candidate;
        }
    }
    return best;
}

QString PauseNotice::paused(const QDateTime &until)
{
    const std::lock_guard lock(m_mutex);
    // The same end time means the same pause, so nothing is told again; a pause moved to a later
    // end gets a new line.
    if (until == m_until)
        return {};
    m_until = until;
    return u"paused by the account's limits until %1"_s.arg(until.toLocalTime().toString(u"HH:mm:ss"_s));
}

QString PauseNotice::deliveryGoesOn()
{
    const std::lock_guard lock(m_mutex);
    if (!m_until.isValid())
        return {};
    // Clearing the time makes the next call return empty, and lets a later pause be told even if
    // it has the same end.
    m_until = QDateTime();
    return u"the pause is over: delivery goes on"_s;
}

}   // namespace cli

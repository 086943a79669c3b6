/*
 * Keeps the running number of ticked rows and turns it, with the way of sending and the pack size
 * text, into the two texts shown. Both are worked out anew when asked for, so listeners fetch them
 * after textsChanged.
 */
#include "CheckedCount.h"

#include "PackSize.h"
#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;
using language::Text;

namespace contacts {

QString messageCount(int checkCount, bool separately, const QString &packSizeText)
{
    if (separately)
        return QString::number(checkCount);
    const double packSize = roundHalfEven(leadingNumber(packSizeText));
    // Written as a negation so that NaN would end here too.
    if (!(packSize >= 1))
        return u"XX"_s;
    // Compared as double first: below this line the size is under checkCount and fits an int.
    if (packSize >= checkCount)
        return QString::number(checkCount > 0 ? 1 : 0);
    const int size = int(packSize);
    // Division rounded up: 101 addresses in packs of 50 give 150 / 50 = 3.
    return QString::number((checkCount + size - 1) / size);
}

void CheckedCount::countTick(bool ticked)
{
    m_count += ticked ? 1 : -1;
    emit textsChanged();
}

void CheckedCount::setSendSeparately(bool separately)
{
    m_separately = separately;
    emit textsChanged();
}

void CheckedCount::setPackSizeText(const QString &text)
{
    m_packSizeText = text;
    emit textsChanged();
}

QString CheckedCount::checkedText() const
{
    return LangText(Text::AddressesChecked, QString::number(m_count));
}

QString CheckedCount::messagesText() const
{
    return LangText(Text::MessageCount, messageCount(m_count, m_separately, m_packSizeText));
}

}   // namespace contacts

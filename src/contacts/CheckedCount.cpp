#include "CheckedCount.h"

#include "PackSize.h"
#include "language/Language.h"

using namespace Qt::StringLiterals;
using language::LangText;

namespace contacts {

QString messageCount(int checkCount, bool separately, const QString &packSizeText)
{
    if (separately)
        return QString::number(checkCount);
    const double packSize = roundHalfEven(leadingNumber(packSizeText));
    if (!(packSize >= 1))
        return u"XX"_s;
    if (packSize >= checkCount)
        return QString::number(checkCount > 0 ? 1 : 0);
    const int size = int(packSize);
    return QString::number((checkCount + size - 1) / size);
}

void CheckedCount::SetCC(const QString &operation)
{
    if (operation == u"+"_s)
        ++m_count;
    else if (operation == u"-"_s)
        --m_count;
    emit labelsChanged();
}

void CheckedCount::setSendSeparately(bool separately)
{
    m_separately = separately;
    SetCC({});
}

void CheckedCount::setPackSizeText(const QString &text)
{
    m_packSizeText = text;
    SetCC({});
}

QString CheckedCount::label5() const
{
    return LangText(30, QString::number(m_count));
}

QString CheckedCount::label17() const
{
    return LangText(56, messageCount(m_count, m_separately, m_packSizeText));
}

} // namespace contacts

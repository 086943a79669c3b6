/*
 * Contact and group cards identify themselves by a class number and a type name, so code that
 * holds a plain host::Item can tell the two apart.
 */
#include "LocalContactItem.h"

using namespace Qt::StringLiterals;

namespace host::local {

LocalContactItem::LocalContactItem(VCard card, QString entryId) : m_card(std::move(card)), m_entryId(std::move(entryId))
{
}

int LocalContactItem::Class() const
{
    return host::olContact;
}

QString LocalContactItem::TypeName() const
{
    return u"ContactItem"_s;
}

int LocalDistListItem::Class() const
{
    return host::olDistributionList;
}

QString LocalDistListItem::TypeName() const
{
    return u"DistListItem"_s;
}

}   // namespace host::local

/*
 * Reads contact fields through a wrapper that holds at most one local contact. Every getter goes
 * through contact(), which throws while none is set, so setItem has to succeed first. The texts
 * come straight from the contact's card, the entry id from the item itself.
 */
#include "LocalSafeContactItem.h"

#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace host::local {

void LocalSafeContactItem::setItem(std::shared_ptr<host::Item> contact)
{
    // Assigned before the test, so a failed cast also drops the contact held before. A null
    // argument fails the same way and is reported as "nothing".
    m_contact = std::dynamic_pointer_cast<LocalContactItem>(contact);
    if (!m_contact) {
        const QString given = contact ? contact->TypeName() : u"nothing"_s;
        throw mm::Error(u"A SafeContactItem reads contacts only; it was given %1."_s.arg(given));
    }
}

const LocalContactItem &LocalSafeContactItem::contact() const
{
    if (!m_contact)
        throw mm::Error(u"The SafeContactItem has no contact to read: set its Item first."_s);
    return *m_contact;
}

QString LocalSafeContactItem::Email1Address() const
{
    return contact().card().email;
}

QString LocalSafeContactItem::FirstName() const
{
    return contact().card().givenName;
}

QString LocalSafeContactItem::LastName() const
{
    return contact().card().familyName;
}

QString LocalSafeContactItem::CompanyName() const
{
    return contact().card().organization;
}

QString LocalSafeContactItem::Email1EntryID() const
{
    return contact().entryId();
}

QString LocalSafeContactItem::Title() const
{
    return contact().card().title;
}

QString LocalSafeContactItem::FullName() const
{
    return contact().card().formattedName;
}

}   // namespace host::local

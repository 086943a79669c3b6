#pragma once

#include "LocalContactItem.h"
#include "host/Redemption.h"

#include <memory>

namespace host::local {

// "Redemption.SafeContactItem" of the local store: reads the texts of a LocalContactItem.
class LocalSafeContactItem final : public host::SafeContactItem
{
public:
    // Throws mm::Error unless the item is a contact of a local contact folder; the wrapper then
    // holds no contact, so nothing of an earlier contact can be read through it.
    void setItem(std::shared_ptr<host::Item> contact) override;

    // Each throws mm::Error while no contact is set.
    QString Email1Address() const override;
    QString FirstName() const override;
    QString LastName() const override;
    QString CompanyName() const override;
    QString Email1EntryID() const override;
    QString Title() const override;
    QString FullName() const override;

private:
    const LocalContactItem &contact() const;

    std::shared_ptr<LocalContactItem> m_contact;   // null until a contact is set
};

}   // namespace host::local

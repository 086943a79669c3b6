#pragma once

#include "VCard.h"
#include "host/Items.h"

namespace host::local {

// A contact card of a contact folder, with the entry id that tells it apart in its folder.
class LocalContactItem final : public host::Item
{
public:
    LocalContactItem(VCard card, QString entryId);

    int Class() const override;
    QString TypeName() const override;
    const VCard &card() const { return m_card; }
    // The card as it was saved after an edit.
    void setCard(VCard card) { m_card = std::move(card); }
    const QString &entryId() const { return m_entryId; }

private:
    VCard m_card;
    QString m_entryId;
};

// A group card of a contact folder: a distribution list, which the add-in counts and skips.
class LocalDistListItem final : public host::Item
{
public:
    int Class() const override;
    QString TypeName() const override;
};

}   // namespace host::local

/*
 * Creates the local host's objects by programmatic identifier and carries a mail item from its
 * wrapper into the outbox. The factory gives each mail wrapper the shared store and a copy of the
 * sender identity; the caller then sets an item, edits its recipients and sends it. The recipient
 * collection and the recipients it hands out share that one item, so an edit through them shows in
 * the message that Send queues. Send stops at the outbox; DeliverNow passes a separate request to
 * the delivery trigger.
 */
#include "LocalObjects.h"

#include "DeliveryService.h"
#include "LocalMailItem.h"
#include "LocalSafeContactItem.h"
#include "LocalStore.h"
#include "MimeMessage.h"
#include "host/Error.h"

using namespace Qt::StringLiterals;

namespace host::local {
namespace {

// This order numbers the recipients: Count and Item both walk it, so To comes before Cc and Cc
// before Bcc.
constexpr AddressField recipientFields[] = {AddressField::To, AddressField::Cc, AddressField::Bcc};

class LocalRecipient final : public Recipient
{
public:
    LocalRecipient(std::shared_ptr<LocalMailItem> item, AddressField field, QString address)
        : m_item(std::move(item)), m_field(field), m_address(std::move(address))
    {
    }
    QString Address() const override { return m_address; }
    void Delete() override
    {
        // The position is looked up at the moment of deletion, because removing another recipient
        // shifts the ones after it. When the same address stands twice in the field, the first one
        // goes.
        const int index = int(m_item->message().addresses(m_field).indexOf(m_address));
        if (index < 0)
            throw mm::Error(u"The recipient %1 was removed already."_s.arg(m_address));
        m_item->message().removeAddress(m_field, index);
    }

private:
    std::shared_ptr<LocalMailItem> m_item;
    AddressField m_field;
    QString m_address;
};

LocalMailItem &requireItem(const std::shared_ptr<LocalMailItem> &item)
{
    if (!item)
        throw mm::Error(u"The mail wrapper has no item."_s);
    return *item;
}

}   // namespace

std::shared_ptr<Folder> LocalNameSpace::GetDefaultFolder(int folderType)
{
    return m_store.GetDefaultFolder(folderType);
}

int LocalRecipients::Count()
{
    int count = 0;
    for (const AddressField field : recipientFields)
        count += int(requireItem(item).message().addresses(field).size());
    return count;
}

std::shared_ptr<Recipient> LocalRecipients::Item(int index)
{
    // Recipient numbers start at 1 and run through the fields. With two To and three Cc addresses,
    // number 4 leaves 2 after To and so gives the second Cc address. Zero and negative numbers
    // match no field and reach the throw.
    int remaining = index;
    for (const AddressField field : recipientFields) {
        const QStringList addresses = requireItem(item).message().addresses(field);
        if (remaining >= 1 && remaining <= addresses.size())
            return std::make_shared<LocalRecipient>(item, field, addresses.at(remaining - 1));
        remaining -= int(addresses.size());
    }
    throw mm::Error(u"The message has no recipient number %1."_s.arg(index));
}

std::shared_ptr<Recipient> LocalRecipients::Add(const QString &address)
{
    requireItem(item).message().addAddress(AddressField::To, address);
    return std::make_shared<LocalRecipient>(item, AddressField::To, address);
}

void LocalSafeMailItem::setItem(std::shared_ptr<MailItem> item)
{
    // The wrapper changes the MIME message itself, which the general MailItem interface does not
    // offer, hence the cast. A failed cast leaves the earlier item in place.
    auto local = std::dynamic_pointer_cast<LocalMailItem>(item);
    if (!local)
        throw mm::Error(u"Only mail items of this program can be sent."_s);
    m_recipients.item = std::move(local);
}

RecipientCollection &LocalSafeMailItem::Recipients()
{
    requireItem(m_recipients.item);
    return m_recipients;
}

void LocalSafeMailItem::Send()
{
    LocalMailItem &item = requireItem(m_recipients.item);
    MimeMessage &message = item.message();   // a sent item is used up: it is changed in place
    if (message.envelope().recipients.isEmpty())
        throw mm::Error(u"The message %1 has no recipients."_s.arg(message.subject()));
    message.setFrom(m_identity.name, m_identity.address);
    // This follows setFrom because the new Message-ID takes its domain from the From address.
    message.renewIdentity();
    const auto sentFolder = std::dynamic_pointer_cast<MailFolder>(item.SaveSentMessageFolder());
    // An empty value removes the header, so a message without a folder of its own carries none
    // from an earlier use.
    message.setHeader(sentFolderHeader, sentFolder ? sentFolder->relativePath() : QString());
    if (const auto queued = m_store.outbox().enqueue(message, item.runRows(), item.runDetails()); !queued)
        throw mm::Error(queued.error());
}

void LocalMAPIUtils::DeliverNow()
{
    m_delivery.deliverNow();
}

LocalObjectFactory::LocalObjectFactory(LocalStore &store, DeliveryTrigger &delivery, Identity identity,
                                       std::shared_ptr<Application> application)
    : m_store(store), m_delivery(delivery), m_identity(std::move(identity)), m_application(std::move(application))
{
}

std::shared_ptr<HostObject> LocalObjectFactory::CreateObject(const QString &progId)
{
    if (progId == progIdSafeMailItem)
        return std::make_shared<LocalSafeMailItem>(m_store, m_identity);
    if (progId == progIdSafeContactItem)
        return std::make_shared<LocalSafeContactItem>();
    if (progId == progIdMAPIUtils)
        return std::make_shared<LocalMAPIUtils>(m_delivery);
    if (progId == progIdApplication)
        return m_application;
    // An unknown identifier gives null, as does the application identifier when the factory was
    // given no application.
    return nullptr;
}

}   // namespace host::local

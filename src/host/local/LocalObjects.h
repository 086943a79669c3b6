#pragma once

#include "host/Application.h"
#include "host/ObjectFactory.h"
#include "host/Redemption.h"

#include <QString>

#include <memory>

namespace host::local {

class LocalMailItem;
class LocalStore;
class DeliveryTrigger;

// The sender of every message the host sends.
struct Identity {
    QString name;
    QString address;
};

class LocalNameSpace final : public NameSpace
{
public:
    explicit LocalNameSpace(const LocalStore &store) : m_store(store) {}
    std::shared_ptr<Folder> GetDefaultFolder(int folderType) override;

private:
    const LocalStore &m_store;
};

class LocalRecipients final : public RecipientCollection
{
public:
    int Count() override;
    std::shared_ptr<Recipient> Item(int index) override;
    std::shared_ptr<Recipient> Add(const QString &address) override;

    std::shared_ptr<LocalMailItem> item;   // null until the wrapper is given an item
};

class LocalSafeMailItem final : public SafeMailItem
{
public:
    LocalSafeMailItem(LocalStore &store, Identity identity) : m_store(store), m_identity(std::move(identity)) {}

    // Only mail items of this host can be wrapped; anything else throws mm::Error.
    void setItem(std::shared_ptr<MailItem> item) override;
    RecipientCollection &Recipients() override;
    // Queues the message with From set to the identity, a fresh Message-ID and Date and the
    // item's sent-items folder (a sent item is used up); throws mm::Error when it has no
    // recipients or cannot be stored.
    void Send() override;

private:
    LocalStore &m_store;
    Identity m_identity;
    LocalRecipients m_recipients;
};

class LocalMAPIUtils final : public MAPIUtils
{
public:
    explicit LocalMAPIUtils(DeliveryTrigger &delivery) : m_delivery(delivery) {}
    void DeliverNow() override;

private:
    DeliveryTrigger &m_delivery;
};

// Creates the host's objects by programmatic identifier. "Outlook.Application" gives the
// running host application (when one was given).
class LocalObjectFactory final : public ObjectFactory
{
public:
    LocalObjectFactory(LocalStore &store, DeliveryTrigger &delivery, Identity identity,
                       std::shared_ptr<Application> application = {});
    std::shared_ptr<HostObject> CreateObject(const QString &progId) override;

private:
    LocalStore &m_store;
    DeliveryTrigger &m_delivery;
    Identity m_identity;
    std::shared_ptr<Application> m_application;
};

}   // namespace host::local

#pragma once

#include "Items.h"

#include <QString>

#include <memory>

// Wrappers through which recipients are changed, messages submitted and contacts read.
namespace host {

class MM_HOSTAPI_EXPORT Recipient : public HostObject
{
public:
    virtual QString Address() const = 0;
    // Removes the recipient from its message.
    virtual void Delete() = 0;
};

class MM_HOSTAPI_EXPORT RecipientCollection
{
public:
    virtual ~RecipientCollection();
    virtual int Count() = 0;
    // 1-based, To first, then Cc, then Bcc.
    virtual std::shared_ptr<Recipient> Item(int index) = 0;
    // Adds the address as a To recipient.
    virtual std::shared_ptr<Recipient> Add(const QString &address) = 0;
};

// "Redemption.SafeMailItem"
class MM_HOSTAPI_EXPORT SafeMailItem : public HostObject
{
public:
    virtual void setItem(std::shared_ptr<MailItem> item) = 0;
    virtual RecipientCollection &Recipients() = 0;
    // Submits the wrapped message: it is in the Outbox, safely on disk, when this returns.
    virtual void Send() = 0;
};

// "Redemption.SafeContactItem": reads a contact's texts; empty when not set.
class MM_HOSTAPI_EXPORT SafeContactItem : public HostObject
{
public:
    virtual void setItem(std::shared_ptr<host::Item> contact) = 0;
    virtual QString Email1Address() const = 0;
    virtual QString FirstName() const = 0;
    virtual QString LastName() const = 0;
    virtual QString CompanyName() const = 0;
    virtual QString Email1EntryID() const = 0;
    virtual QString Title() const = 0;
    virtual QString FullName() const = 0;
};

// "Redemption.MAPIUtils"
class MM_HOSTAPI_EXPORT MAPIUtils : public HostObject
{
public:
    // Starts delivering what waits in the Outbox and returns at once: the host delivers in the
    // background and tells each message's outcome as a delivery event.
    virtual void DeliverNow() = 0;
};

}   // namespace host

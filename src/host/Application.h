#pragma once

#include "CommandBars.h"
#include "Delivery.h"
#include "Event.h"
#include "Items.h"
#include "Runs.h"

#include <QString>

#include <memory>

namespace host {

// A message window of the host.
class MM_HOSTAPI_EXPORT Inspector : public HostObject
{
public:
    // The item the window shows (a mail message, a contact, ...).
    virtual std::shared_ptr<Item> CurrentItem() = 0;
    // olEditorHTML when the body is edited as HTML.
    virtual int EditorType() const = 0;
    virtual CommandBars &commandBars() = 0;
};

// The host's open message windows.
class MM_HOSTAPI_EXPORT Inspectors
{
public:
    virtual ~Inspectors();
    virtual int Count() = 0;
    // 1-based.
    virtual std::shared_ptr<Inspector> Item(int index) = 0;

    // Raised for every message window the host opens.
    Event<Inspector &> NewInspector;
};

// The account the host sends with, as far as the add-ins may know it.
struct SendingAccountInfo {
    QString name;                   // the sender's name in From
    QString address;                // the sender's address in From; empty when not set
    int recipientsPerMessage = 0;   // the most recipients the account takes in one message; 0: no limit
    qint64 messageSizeLimit = 0;    // the largest message in bytes the account or its server takes; 0: none
};

// The running host, handed to an add-in when it connects.
class MM_HOSTAPI_EXPORT Application : public HostObject
{
public:
    virtual host::Inspectors &Inspectors() = 0;
    // The message window that has the focus; null when none.
    virtual std::shared_ptr<Inspector> ActiveInspector() = 0;
    // Only "MAPI" exists; any other type throws.
    virtual NameSpace &GetNamespace(const QString &type) = 0;
    // A new, unsent message read from a message file (.eml); throws mm::Error when it cannot be read.
    virtual std::shared_ptr<MailItem> CreateItemFromTemplate(const QString &path) = 0;
    // The mailing runs of the store: created by the add-in, recorded by the store.
    virtual RunStore &Runs() = 0;

    // Raised in the window thread for every outcome of the background delivery: delivered,
    // refused, deferred or in doubt.
    Event<const DeliveryOutcome &> Delivered;
    // Raised in the window thread when a limit of the account holds the messages until then.
    Event<const QDateTime &> Throttled;

    // The identity and the recipients-per-message limit of the account, as last set in the host.
    virtual SendingAccountInfo SendingAccount() const = 0;
};

}   // namespace host

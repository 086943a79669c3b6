#pragma once

#include "host/Application.h"
#include "host/Error.h"
#include "host/local/LocalObjects.h"

// The host application over a local store, as far as the contact reading uses it: the "MAPI"
// name space. It has no message windows.
class StoreApplication final : public host::Application
{
public:
    explicit StoreApplication(const host::local::LocalStore &store) : m_mapi(store) {}
    host::Inspectors &Inspectors() override { return m_inspectors; }
    std::shared_ptr<host::Inspector> ActiveInspector() override { return nullptr; }
    host::NameSpace &GetNamespace(const QString &type) override
    {
        if (type != QStringLiteral("MAPI"))
            throw mm::Error(QStringLiteral("There is no name space %1.").arg(type));
        return m_mapi;
    }
    std::shared_ptr<host::MailItem> CreateItemFromTemplate(const QString &) override
    {
        throw mm::Error(QStringLiteral("Contact reading opens no messages."));
    }
    QString RunsFolder() const override { return {}; }
    bool SyncsToDisk() const override { return false; }

private:
    struct NoWindows final : host::Inspectors {
        int Count() override { return 0; }
        std::shared_ptr<host::Inspector> Item(int index) override
        {
            throw mm::Error(QStringLiteral("There is no window %1.").arg(index));
        }
    };
    NoWindows m_inspectors;
    host::local::LocalNameSpace m_mapi;
};

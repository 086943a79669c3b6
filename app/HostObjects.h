/*
 * Supplies what an add-in gets from the host when it connects: its own identifier, a way to create
 * host objects, and the settings store. HostAddInInstance only passes these on, while
 * HostObjectFactory holds the current identity and uses it for the objects it creates. Both keep
 * references to services they do not own, so those services must outlive them.
 */
#pragma once

#include "host/AddIn.h"
#include "host/local/DeliveryService.h"
#include "host/local/LocalObjects.h"

#include <memory>

namespace app {

// Creates the host's objects by name for the current identity.
class HostObjectFactory final : public host::ObjectFactory
{
public:
    HostObjectFactory(host::local::LocalStore &store, host::local::DeliveryTrigger &delivery,
                      std::shared_ptr<host::Application> application)
        : m_store(store), m_delivery(delivery), m_application(std::move(application))
    {
    }

    // Affects objects created from now on; those created earlier keep their copy of the previous
    // identity. Until the first call the identity is a default-constructed one.
    void setIdentity(host::local::Identity identity) { m_identity = std::move(identity); }
    const host::local::Identity &identity() const { return m_identity; }

    std::shared_ptr<host::HostObject> CreateObject(const QString &progId) override;

private:
    host::local::LocalStore &m_store;
    host::local::DeliveryTrigger &m_delivery;
    std::shared_ptr<host::Application> m_application;
    host::local::Identity m_identity;
};

// What an add-in is told about itself when it connects.
class HostAddInInstance final : public host::AddInInstance
{
public:
    HostAddInInstance(QString progId, host::ObjectFactory &factory, host::SettingsStore &settings)
        : m_progId(std::move(progId)), m_factory(factory), m_settings(settings)
    {
    }

    QString progId() const override { return m_progId; }
    host::ObjectFactory &factory() override { return m_factory; }
    host::SettingsStore &settings() override { return m_settings; }

private:
    QString m_progId;
    host::ObjectFactory &m_factory;
    host::SettingsStore &m_settings;
};

}   // namespace app

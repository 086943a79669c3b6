#pragma once

#include "Application.h"
#include "ObjectFactory.h"
#include "SettingsStore.h"

#include <QString>
#include <QVariantList>
#include <QtPlugin>

#include <memory>

namespace host {

// How the host connected an add-in.
enum ConnectMode : int {
    ext_cm_AfterStartup = 0,
    ext_cm_Startup = 1,
    ext_cm_External = 2,
    ext_cm_CommandLine = 3,
};

// Why the host disconnects an add-in.
enum DisconnectMode : int {
    ext_dm_HostShutdown = 0,
    ext_dm_UserClosed = 1,
};

// What the host hands an add-in about itself: object creation by name and the per-user
// settings store.
class MM_HOSTAPI_EXPORT AddInInstance : public HostObject
{
public:
    virtual QString progId() const = 0;
    virtual ObjectFactory &factory() = 0;
    virtual SettingsStore &settings() = 0;
};

// The connection interface every add-in implements. The host calls OnConnection and
// OnStartupComplete when it starts (or loads the add-in), OnBeginShutdown and
// OnDisconnection when it quits. An add-in never lets an exception out of these.
class MM_HOSTAPI_EXPORT AddIn
{
public:
    virtual ~AddIn();
    virtual void OnConnection(std::shared_ptr<Application> application, int connectMode,
                              std::shared_ptr<AddInInstance> addInInst, QVariantList &custom) = 0;
    virtual void OnDisconnection(int removeMode, QVariantList &custom) = 0;
    virtual void OnAddInsUpdate(QVariantList &custom) = 0;
    virtual void OnStartupComplete(QVariantList &custom) = 0;
    virtual void OnBeginShutdown(QVariantList &custom) = 0;
};

}   // namespace host

// The plugin interface id; the plugin's metadata names its programmatic identifier ("ProgId").
#define CORVANE_ADDIN_IID "org.corvane.AddIn/1.0"
Q_DECLARE_INTERFACE(host::AddIn, CORVANE_ADDIN_IID)

#pragma once

#include "host/AddIn.h"
#include "host/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace app {

// One per-user add-in entry: which library to load at start-up, and whether to.
struct AddInEntry {
    QString progId;
    QString friendlyName;
    QString description;
    int loadBehavior = 0;   // 3: loaded and connected when the host starts
    QString path;           // the add-in's library
};

inline constexpr int loadAtStartup = 3;

// The per-user add-in entries: <configRoot>/Corvane/AddIns.ini, one group per programmatic
// identifier with FriendlyName, Description, LoadBehavior and Path.
class AddInRegistry
{
public:
    explicit AddInRegistry(QString configRoot);

    QString filePath() const;
    QList<AddInEntry> entries() const;
    // Writes the entry of an add-in library with load behaviour 3. The programmatic
    // identifier, display name and description come from the library's plugin metadata,
    // which is read without loading the library.
    mm::Result<AddInEntry> registerAddIn(const QString &libraryPath);
    // Registers the library as above unless an entry for the same add-in names a library that
    // exists, which is then kept as it is. Returns the entry written, or nothing when kept.
    mm::Result<std::optional<AddInEntry>> registerIfMissing(const QString &libraryPath);

private:
    QString m_configRoot;
};

// The add-ins the host connected, from start-up to quit.
class AddInManager
{
public:
    struct Connected {
        AddInEntry entry;
        QObject *instance = nullptr;   // the plugin's root object; deleted when the add-in is disconnected
        host::AddIn *addIn = nullptr;
    };

    // The object each add-in is handed about itself.
    using InstanceFor = std::function<std::shared_ptr<host::AddInInstance>(const QString &progId)>;

    // Loads every entry with load behaviour 3 and calls OnConnection, then OnStartupComplete
    // on each add-in that connected. Returns one text per failure: an add-in that could not
    // be loaded or threw in OnConnection is left out, and the rest run on.
    QStringList connectAll(const QList<AddInEntry> &entries, const std::shared_ptr<host::Application> &application,
                           const InstanceFor &instanceFor);
    // OnBeginShutdown on every connected add-in, then OnDisconnection on each, then deletes
    // the add-in objects; returns what failed.
    QStringList disconnectAll();

    const std::vector<Connected> &connected() const { return m_connected; }

private:
    mm::Result<Connected> load(const AddInEntry &entry);
    // Calls a connection method on every connected add-in; returns what failed.
    QStringList callEach(const QString &method, const std::function<void(host::AddIn &)> &call) const;

    std::vector<Connected> m_connected;
};

}   // namespace app

/*
 * Keeps the per-user list of add-in libraries in an INI file and connects the listed add-ins to
 * the host. AddInRegistry writes entries from a library's metadata and opens the file anew for
 * each read or write, so it holds no copy that could go stale. AddInManager takes such entries,
 * checks each library against its entry, creates the plugin object and owns it in m_connected
 * until disconnectAll deletes it. Calls to the connection methods go through guarded, which turns
 * an exception into a text, so one failing add-in does not stop the others.
 */
#include "AddIns.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>

#include <exception>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The interface identifier a plugin has to carry; readMetaData refuses a library that names
// another.
const QString iid = QString::fromLatin1(CORVANE_ADDIN_IID);

// Qt keeps the interface identifier at the top level of the metadata, and the plugin's own JSON,
// with the other three values, under "MetaData".
struct PluginMetaData {
    QString iid;
    QString progId;
    QString friendlyName;
    QString description;
};

// Reads the plugin's metadata without loading it; the error says why it is no add-in library.
mm::Result<PluginMetaData> readMetaData(QPluginLoader &loader)
{
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty()) {
        return mm::ResultError{u"%1 is not an add-in library: %2"_s.arg(QDir::toNativeSeparators(loader.fileName()),
                                                                        loader.errorString())};
    }
    const QJsonObject custom = metaData.value(u"MetaData"_s).toObject();
    PluginMetaData result{metaData.value(u"IID"_s).toString(), custom.value(u"ProgId"_s).toString(),
                          custom.value(u"FriendlyName"_s).toString(), custom.value(u"Description"_s).toString()};
    // The programmatic identifier is required because it names the entry's group in the INI file.
    // The display name and description may be empty.
    if (result.iid != iid || result.progId.isEmpty()) {
        return mm::ResultError{u"%1 is a Qt plugin but not an add-in of this program (interface \"%2\", "
                               "programmatic identifier \"%3\")."_s.arg(QDir::toNativeSeparators(loader.fileName()),
                                                                        result.iid, result.progId)};
    }
    return result;
}

// Runs one of an add-in's connection methods; the text says what it threw.
template <typename Call>
mm::Result<> guarded(const AddInEntry &entry, const QString &method, Call &&call)
{
    QString what;
    // Both handlers are needed: a standard exception brings its own text, while the second catches
    // whatever else an add-in throws, which would otherwise unwind into the host.
    try {
        call();
        return {};
    } catch (const std::exception &error) {
        what = QString::fromUtf8(error.what());
    } catch (...) {
        what = u"an unknown error"_s;
    }
    return mm::ResultError{
        u"The add-in %1 (%2) failed in %3: %4"_s.arg(entry.friendlyName, entry.progId, method, what)};
}

}   // namespace

AddInRegistry::AddInRegistry(QString configRoot) : m_configRoot(std::move(configRoot)) {}

QString AddInRegistry::filePath() const
{
    return QDir(m_configRoot).filePath(u"Corvane/AddIns.ini"_s);
}

// A file that does not exist has no groups and gives an empty list. An entry without LoadBehavior
// reads as 0, so connectAll passes it over.
QList<AddInEntry> AddInRegistry::entries() const
{
    QSettings settings(filePath(), QSettings::IniFormat);
    QList<AddInEntry> entries;
    for (const QString &progId : settings.childGroups()) {
        settings.beginGroup(progId);
        entries += AddInEntry{progId, settings.value(u"FriendlyName"_s).toString(),
                              settings.value(u"Description"_s).toString(), settings.value(u"LoadBehavior"_s).toInt(),
                              settings.value(u"Path"_s).toString()};
        // Has to match beginGroup, or the next identifier would be looked up inside this group.
        settings.endGroup();
    }
    return entries;
}

// The library is checked before the file is touched, so a bad one changes nothing. An entry with
// the same identifier is overwritten, and its load behaviour goes back to 3.
mm::Result<AddInEntry> AddInRegistry::registerAddIn(const QString &libraryPath)
{
    const QFileInfo library(libraryPath);
    if (!library.isFile())
        return mm::ResultError{u"The add-in library %1 does not exist."_s.arg(QDir::toNativeSeparators(libraryPath))};
    QPluginLoader loader(library.absoluteFilePath());
    const auto metaData = readMetaData(loader);
    if (!metaData)
        return mm::ResultError{metaData.error()};
    // The absolute path is stored, as a relative one would depend on the working directory of the
    // next start.
    const AddInEntry entry{metaData->progId, metaData->friendlyName, metaData->description, loadAtStartup,
                           library.absoluteFilePath()};
    if (!QDir().mkpath(QFileInfo(filePath()).absolutePath()))
        return mm::ResultError{u"The folder of %1 cannot be created."_s.arg(filePath())};
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(entry.progId);
    settings.setValue(u"FriendlyName"_s, entry.friendlyName);
    settings.setValue(u"Description"_s, entry.description);
    settings.setValue(u"LoadBehavior"_s, entry.loadBehavior);
    settings.setValue(u"Path"_s, entry.path);
    settings.endGroup();
    // Forces the write now so that status() can tell whether it worked; left to the destructor, a
    // failure would go unnoticed.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return mm::ResultError{u"The add-in entries %1 cannot be written."_s.arg(filePath())};
    return entry;
}

// Has three outcomes: an error, an empty optional when the entry was kept, or the entry written.
mm::Result<std::optional<AddInEntry>> AddInRegistry::registerIfMissing(const QString &libraryPath)
{
    QPluginLoader loader(QFileInfo(libraryPath).absoluteFilePath());
    const auto metaData = readMetaData(loader);
    if (!metaData)
        return mm::ResultError{metaData.error()};
    for (const AddInEntry &entry : entries()) {
        // The load behaviour is not looked at, so an add-in switched off by its entry stays off.
        // An entry whose library is gone does not count and is replaced below.
        if (entry.progId == metaData->progId && QFileInfo(entry.path).isFile())
            return std::optional<AddInEntry>();
    }
    auto written = registerAddIn(libraryPath);
    if (!written)
        return mm::ResultError{written.error()};
    return std::optional<AddInEntry>(std::move(written).value());
}

// Hands the caller an object it then owns. The loader ends with this function, but its destructor
// does not unload the library, so the object stays usable.
mm::Result<AddInManager::Connected> AddInManager::load(const AddInEntry &entry)
{
    const QString name = u"The add-in %1 (%2)"_s.arg(entry.friendlyName, entry.progId);
    if (!QFileInfo(entry.path).isFile())
        return mm::ResultError{u"%1 is missing: its library %2 does not exist."_s.arg(name, entry.path)};
    QPluginLoader loader(entry.path);
    const auto metaData = readMetaData(loader);
    if (!metaData)
        return mm::ResultError{u"%1 cannot be loaded. %2"_s.arg(name, metaData.error())};
    // Another add-in may now lie at the stored path. This is checked before instance(), which
    // loads the library and runs its code.
    if (metaData->progId != entry.progId) {
        return mm::ResultError{
            u"%1 cannot be loaded: its library %2 is the add-in \"%3\"."_s.arg(name, entry.path, metaData->progId)};
    }
    QObject *instance = loader.instance();
    if (!instance)
        return mm::ResultError{u"%1 cannot be loaded: %2"_s.arg(name, loader.errorString())};
    auto *addIn = qobject_cast<host::AddIn *>(instance);
    if (!addIn) {
        // Nobody else holds the object at this point, so it is deleted before the error is
        // returned.
        delete instance;
        return mm::ResultError{u"%1 cannot be loaded: its library %2 has no add-in interface."_s.arg(name, entry.path)};
    }
    return Connected{entry, instance, addIn};
}

// Works in two rounds: OnStartupComplete is called only after the last entry has been through
// OnConnection, so an add-in can count on the others being connected by then.
QStringList AddInManager::connectAll(const QList<AddInEntry> &entries,
                                     const std::shared_ptr<host::Application> &application,
                                     const InstanceFor &instanceFor)
{
    QStringList problems;
    for (const AddInEntry &entry : entries) {
        // Entries with another load behaviour are passed over without a message.
        if (entry.loadBehavior != loadAtStartup)
            continue;
        auto loaded = load(entry);
        if (!loaded) {
            problems += loaded.error();
            continue;
        }
        Connected addIn = std::move(loaded).value();
        const auto connected = guarded(entry, u"OnConnection"_s, [&] {
            QVariantList custom;
            addIn.addIn->OnConnection(application, host::ext_cm_Startup, instanceFor(entry.progId), custom);
        });
        if (!connected) {
            problems += connected.error();
            // An add-in that threw is not added to m_connected and so gets no OnStartupComplete or
            // shutdown calls; its object has to be deleted here.
            delete addIn.instance;
            continue;
        }
        m_connected.push_back(std::move(addIn));
    }
    // A failure here is reported, but the add-in connected and stays so.
    problems += callEach(u"OnStartupComplete"_s, [](host::AddIn &addIn) {
        QVariantList custom;
        addIn.OnStartupComplete(custom);
    });
    return problems;
}

// Goes in the order of connection and carries on after a failure: if the second of three add-ins
// throws, the third is still called and one text comes back.
QStringList AddInManager::callEach(const QString &method, const std::function<void(host::AddIn &)> &call) const
{
    QStringList problems;
    for (const Connected &addIn : m_connected) {
        if (const auto called = guarded(addIn.entry, method, [&] { call(*addIn.addIn); }); !called)
            problems += called.error();
    }
    return problems;
}

// The first round ends before the second begins, so no add-in is disconnected while another has
// yet to hear of the shutdown. Failures in either round do not prevent the deletion.
QStringList AddInManager::disconnectAll()
{
    QStringList problems = callEach(u"OnBeginShutdown"_s, [](host::AddIn &addIn) {
        QVariantList custom;
        addIn.OnBeginShutdown(custom);
    });
    problems += callEach(u"OnDisconnection"_s, [](host::AddIn &addIn) {
        QVariantList custom;
        addIn.OnDisconnection(host::ext_dm_HostShutdown, custom);
    });
    // The host lets go of the add-in objects; a later start creates new ones. The libraries
    // stay loaded.
    for (const Connected &addIn : m_connected)
        delete addIn.instance;
    // The pointers are dead after the loop; with the list empty, a second call does nothing.
    m_connected.clear();
    return problems;
}

}   // namespace app

// The per-user add-in entries and the loading of the add-ins they name, with tiny real
// add-in libraries and the real add-in.

#include "AddIns.h"
#include "HostObjects.h"
#include "QtPrinters.h"
#include "host/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The paths of the built libraries come in as macros from the build.
const QString goodLibrary = QString::fromUtf8(GOOD_ADDIN);
const QString noInterfaceLibrary = QString::fromUtf8(NO_INTERFACE_ADDIN);
const QString throwingLibrary = QString::fromUtf8(THROWING_ADDIN);
const QString realLibrary = QString::fromUtf8(REAL_ADDIN);

// Creates nothing; it only fills the place of the object factory that an add-in instance is made
// with.
class NoObjects final : public host::ObjectFactory
{
public:
    std::shared_ptr<host::HostObject> CreateObject(const QString &) override { return nullptr; }
};

// Records what add-ins save; the good test add-in saves one setting per connection call.
class RecordingSettings final : public host::SettingsStore
{
public:
    QString GetSetting(const QString &, const QString &, const QString &, const QString &defaultValue) const override
    {
        return defaultValue;
    }
    mm::Result<> SaveSetting(const QString &appName, const QString &, const QString &key, const QString &value) override
    {
        // Saves are kept in call order, without the section. A call with no detail would end in a
        // space, which trimmed() removes: "TestAddIn OnStartupComplete".
        saved += (appName + u' ' + key + u' ' + value).trimmed();
        return {};
    }

    QStringList saved;
};

class AddInsTest : public testing::Test
{
protected:
    // Without a temporary folder the registry would have no place of its own to write to, so the
    // test stops here.
    void SetUp() override { ASSERT_TRUE(m_config.isValid()); }
    // The host lets go of the add-ins it connected, as it does at quit.
    void TearDown() override { m_manager.disconnectAll(); }

    QStringList goodAddInCalls() const { return m_settings.saved; }

    // Writes an entry the way a user's add-in file holds it.
    void writeEntry(const QString &progId, const QString &path, int loadBehavior = app::loadAtStartup)
    {
        // The file lies in a subfolder, "Corvane", that a fresh temporary folder does not have.
        QDir().mkpath(QFileInfo(m_registry.filePath()).absolutePath());
        // QSettings writes its changes out at the latest when it is destroyed at the end of this
        // function, so the registry can read the entry afterwards.
        QSettings settings(m_registry.filePath(), QSettings::IniFormat);
        settings.beginGroup(progId);
        settings.setValue(u"FriendlyName"_s, progId);
        settings.setValue(u"Description"_s, u"test entry"_s);
        settings.setValue(u"LoadBehavior"_s, loadBehavior);
        settings.setValue(u"Path"_s, path);
    }

    QStringList connectAll()
    {
        // Passes no application, which the good add-in reports as "no application". Every instance
        // is made with the same recording settings. The result lists the problems, and is empty
        // when there were none.
        return m_manager.connectAll(m_registry.entries(), nullptr, [this](const QString &progId) {
            return std::make_shared<app::HostAddInInstance>(progId, m_objects, m_settings);
        });
    }

    QStringList connectedIds() const
    {
        QStringList ids;
        for (const auto &addIn : m_manager.connected())
            ids += addIn.entry.progId;
        return ids;
    }

    // Declared first because the registry takes its path. The objects and settings come after the
    // manager and so are destroyed before it, which is why TearDown disconnects the add-ins while
    // both still exist.
    QTemporaryDir m_config;
    app::AddInRegistry m_registry{m_config.path()};
    app::AddInManager m_manager;
    NoObjects m_objects;
    RecordingSettings m_settings;
};

// No names are passed in: the identifier, friendly name and description have to be read from the
// library itself. The path is stored in absolute form, and the entry is read back through
// entries() to see what was written.
TEST_F(AddInsTest, RegisteringTheAddInWritesItsEntryFromTheLibrarysMetadata)
{
    const auto entry = m_registry.registerAddIn(realLibrary);
    ASSERT_TRUE(entry) << entry.error().toStdString();

    ASSERT_EQ(m_registry.entries().size(), 1);
    const app::AddInEntry stored = m_registry.entries().front();
    EXPECT_EQ(stored.progId, u"CorvaneMassMailer.Connect"_s);
    EXPECT_EQ(stored.friendlyName, u"Corvane Mass Mailer"_s);
    EXPECT_EQ(stored.description, u"Outlook mass mail add-in"_s);
    EXPECT_EQ(stored.loadBehavior, 3);
    EXPECT_EQ(stored.path, QFileInfo(realLibrary).absoluteFilePath());
    EXPECT_EQ(m_registry.filePath(), m_config.filePath(u"Corvane/AddIns.ini"_s));
}

// Three registrations leave two entries, as the second one of the good library replaces the first.
TEST_F(AddInsTest, RegisteringTwiceKeepsOneEntryPerProgrammaticIdentifier)
{
    ASSERT_TRUE(m_registry.registerAddIn(goodLibrary));
    ASSERT_TRUE(m_registry.registerAddIn(goodLibrary));
    ASSERT_TRUE(m_registry.registerAddIn(realLibrary));
    EXPECT_EQ(m_registry.entries().size(), 2);
}

// Tries a path with no file and a text file with a library's suffix. Each must give its own
// message, and neither may leave an entry behind.
TEST_F(AddInsTest, WhatIsNoAddInLibraryIsNotRegistered)
{
    const QString textFile = m_config.filePath(u"notes.so"_s);
    QFile file(textFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();

    const auto missing = m_registry.registerAddIn(m_config.filePath(u"gone.so"_s));
    const auto text = m_registry.registerAddIn(textFile);

    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().contains(u"does not exist"_s)) << missing.error().toStdString();
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().contains(u"is not an add-in library"_s)) << text.error().toStdString();
    EXPECT_TRUE(m_registry.entries().isEmpty());
}

TEST_F(AddInsTest, AnAddInIsConnectedAtStartAndShutDownAtQuitInTheHostsOrder)
{
    ASSERT_TRUE(m_registry.registerAddIn(goodLibrary));

    EXPECT_EQ(connectAll(), QStringList());
    EXPECT_EQ(connectedIds(), QStringList{u"Test.GoodAddIn"_s});
    EXPECT_EQ(m_manager.disconnectAll(), QStringList());

    // The trace has both halves: connect mode 1 and startup complete, then begin shutdown before
    // the disconnection with remove mode 0.
    EXPECT_EQ(
        goodAddInCalls(),
        (QStringList{u"TestAddIn OnConnection 1 Test.GoodAddIn no application"_s, u"TestAddIn OnStartupComplete"_s,
                     u"TestAddIn OnBeginShutdown"_s, u"TestAddIn OnDisconnection 0"_s}));
    // TearDown calls disconnectAll() again, with nothing left to disconnect.
    EXPECT_TRUE(m_manager.connected().empty());
}

struct LoadBehaviorCase {
    const char *name;
    int loadBehavior;
    bool loaded;
    friend void PrintTo(const LoadBehaviorCase &c, std::ostream *os) { *os << c.name; }
};

class LoadBehavior : public AddInsTest, public testing::WithParamInterface<LoadBehaviorCase>
{};

// The value has to match as a whole: 1 and 2 alone are not enough, and 9 is not either. An entry
// left out this way is no problem to report, so the list from connectAll() is empty in every case.
TEST_P(LoadBehavior, OnlyEntriesWithLoadBehaviorThreeAreLoaded)
{
    writeEntry(u"Test.GoodAddIn"_s, goodLibrary, GetParam().loadBehavior);

    EXPECT_EQ(connectAll(), QStringList());

    EXPECT_EQ(connectedIds().size(), GetParam().loaded ? 1 : 0);
    EXPECT_EQ(goodAddInCalls().isEmpty(), !GetParam().loaded);
}

constexpr LoadBehaviorCase loadBehaviorCases[] = {
    {"unloaded", 0, false},
    {"loaded_but_not_at_start", 1, false},
    {"load_at_start_but_unloaded", 2, false},
    {"load_at_start", 3, true},
    {"on_demand", 9, false},
};
// Names each test after its case, so a failure shows which load behavior it was.
INSTANTIATE_TEST_SUITE_P(Entries, LoadBehavior, testing::ValuesIn(loadBehaviorCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One way for an entry to be unusable. The path is a function because the temporary folder exists
// only once the fixture does, long after this table is set up.
struct BrokenCase {
    const char *name;
    const char *progId;
    // The library path, relative to the temporary config folder, or one of the test add-ins.
    QString (*path)(const QTemporaryDir &config);
    const char *reported;   // part of the text the user reads
    friend void PrintTo(const BrokenCase &c, std::ostream *os) { *os << c.name; }
};

class BrokenEntry : public AddInsTest, public testing::WithParamInterface<BrokenCase>
{};

// The broken entry is put next to a good one. Exactly one problem must come back, with the broken
// entry's identifier and the reason in it, while the good add-in is connected and gets its startup
// call.
TEST_P(BrokenEntry, IsReportedOnceAndSkippedWhileTheOtherAddInsRunOn)
{
    // Written for every case, though only "not_a_library" points at it.
    const QString notes = m_config.filePath(u"notes.so"_s);
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();
    const QString progId = QString::fromUtf8(GetParam().progId);
    writeEntry(progId, GetParam().path(m_config));
    ASSERT_TRUE(m_registry.registerAddIn(goodLibrary));

    const QStringList problems = connectAll();

    ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems.front().contains(progId)) << problems.front().toStdString();
    EXPECT_TRUE(problems.front().contains(QString::fromUtf8(GetParam().reported))) << problems.front().toStdString();
    EXPECT_EQ(connectedIds(), QStringList{u"Test.GoodAddIn"_s});
    // Ends at startup complete because nothing is disconnected before TearDown.
    EXPECT_EQ(
        goodAddInCalls(),
        (QStringList{u"TestAddIn OnConnection 1 Test.GoodAddIn no application"_s, u"TestAddIn OnStartupComplete"_s}));
}

// In the last case the good library is entered under a second identifier, "Test.Other". That entry
// is refused because the library names itself "Test.GoodAddIn", while the library's own entry
// still connects.
const BrokenCase brokenCases[] = {
    {"missing_library", "Test.Missing", [](const QTemporaryDir &config) { return config.filePath(u"gone.so"_s); },
     "does not exist"},
    {"not_a_library", "Test.Notes", [](const QTemporaryDir &config) { return config.filePath(u"notes.so"_s); },
     "is not an add-in library"},
    {"no_addin_interface", "Test.NoInterfaceAddIn", [](const QTemporaryDir &) { return noInterfaceLibrary; },
     "has no add-in interface"},
    {"throws_while_connecting", "Test.ThrowingAddIn", [](const QTemporaryDir &) { return throwingLibrary; },
     "failed in OnConnection: connection refused by the test"},
    {"library_of_another_addin", "Test.Other", [](const QTemporaryDir &) { return goodLibrary; },
     "is the add-in \"Test.GoodAddIn\""},
};
INSTANTIATE_TEST_SUITE_P(Entries, BrokenEntry, testing::ValuesIn(brokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace

/*
 * Checks that settings are kept per application, section and key in an INI file below a given
 * root, and that a missing key falls back to the caller's default. Each test works in its own
 * temporary folder, so no state passes between tests. Saving reports failure through a result
 * object, whose error text must name the root.
 */
#include "QtPrinters.h"
#include "host/local/IniSettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::local::IniSettingsStore;

namespace {
// Serves as folder name and as base name of the .ini file, so the path literals in the tests must
// change with it.
const QString app = u"Corvane Mass Mailer"_s;
const QString section = u"Settings"_s;
}   // namespace

TEST(IniSettingsStore, MissingKeyReadsAsTheCallersDefault)
{
    QTemporaryDir root;
    IniSettingsStore store(root.path());
    EXPECT_EQ(store.GetSetting(app, section, u"Language"_s, u"ENGLISH"_s), u"ENGLISH"_s);
    EXPECT_FALSE(QFile::exists(store.filePath(app)));   // reading creates nothing
}

TEST(IniSettingsStore, SavedTextsReadBackInANewStoreAndLieInTheUsersConfigFolder)
{
    QTemporaryDir root;
    // Every save uses a throwaway store, so the reads below have to be served from disk, not from
    // an object's own memory.
    ASSERT_TRUE(IniSettingsStore(root.path()).SaveSetting(app, section, u"DefaultBCC"_s, u"50"_s));
    ASSERT_TRUE(IniSettingsStore(root.path()).SaveSetting(app, section, u"DefaultEmail"_s, u" me@x.org "_s));
    ASSERT_TRUE(IniSettingsStore(root.path()).SaveSetting(u"Other"_s, section, u"DefaultBCC"_s, u"7"_s));

    const IniSettingsStore store(root.path());
    EXPECT_EQ(store.filePath(app), root.filePath(u"Corvane Mass Mailer/Corvane Mass Mailer.ini"_s));
    EXPECT_EQ(store.GetSetting(app, section, u"DefaultBCC"_s, u"1"_s), u"50"_s);
    // The blanks at both ends must survive the INI round trip.
    EXPECT_EQ(store.GetSetting(app, section, u"DefaultEmail"_s, {}), u" me@x.org "_s);
    EXPECT_EQ(store.GetSetting(app, u"Elsewhere"_s, u"DefaultBCC"_s, u"1"_s), u"1"_s);
    EXPECT_EQ(store.GetSetting(u"Other"_s, section, u"DefaultBCC"_s, u"1"_s), u"7"_s);

    QFile ini(store.filePath(app));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[Settings]")) << text.constData();
    EXPECT_TRUE(text.contains("DefaultBCC=50")) << text.constData();
}

TEST(IniSettingsStore, SaveIntoAnUnusableFolderSaysWhere)
{
    QTemporaryDir root;
    QFile blocker(root.filePath(u"Corvane Mass Mailer"_s));   // a file where the folder must go
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto saved = IniSettingsStore(root.path()).SaveSetting(app, section, u"Language"_s, u"TURKISH"_s);
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().contains(root.path())) << saved.error().toStdString();
}

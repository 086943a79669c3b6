// The host's settings: defaults, round trip through the settings file, and the transport
// setting as the settings dialog takes it apart.

#include "HostSettings.h"
#include "QtPrinters.h"
#include "host/local/IniSettingsStore.h"
#include "host/local/LocalStore.h"

#include <QFile>

#include <QTemporaryDir>
#include <array>

#include <gtest/gtest.h>

namespace {

// Checks how the host's settings get into and out of the settings file and how the transport
// string is split into the parts of a dialog. The first tests use an IniSettingsStore over a
// temporary folder: an empty one for the defaults, one written through HostSettings for the round
// trip, and one filled key by key for bad numbers. The transport cases come from a table and run
// in both directions, from the string to a TransportChoice and back with toSetting.
TEST(HostSettings, DefaultsUseTheUsersStoreAndAPickupFolderInIt)
{
    QTemporaryDir config;
    const host::local::IniSettingsStore store(config.path());

    const app::HostSettings settings = app::HostSettings::read(store);

    EXPECT_EQ(settings.storeRoot, host::local::LocalStore::defaultRoot());
    EXPECT_EQ(settings.transport, u"pickup:"_s + host::local::LocalStore::defaultRoot() + u"/Pickup"_s);
    EXPECT_FALSE(settings.identityName.isEmpty());
    EXPECT_TRUE(settings.identityAddress.endsWith(u"@localhost"_s)) << settings.identityAddress.toStdString();
    EXPECT_TRUE(settings.smtpUser.isEmpty());
    EXPECT_FALSE(settings.syncToDisk);
    EXPECT_EQ(settings.connections, 4);
    EXPECT_FALSE(settings.throttle.any());
    EXPECT_EQ(settings.throttle.recipientsPerMessage, 0);
}

TEST(HostSettings, WrittenSettingsReadBackUnderCorvaneHost)
{
    QTemporaryDir config;
    host::local::IniSettingsStore store(config.path());
    app::HostSettings settings;
    settings.storeRoot = u"/srv/mail"_s;
    settings.transport = u"smtp://mail.example.com:587"_s;
    settings.identityName = u"Ayşe Yılmaz"_s;
    settings.identityAddress = u"ayse@example.com"_s;
    settings.smtpUser = u"ayse"_s;
    settings.syncToDisk = true;
    settings.connections = 2;
    // Every number in this group and in the time-outs below differs from its neighbours, so two
    // keys mixed up in read or write would show.
    settings.throttle = {
        .perMinute = 30, .perHour = 500, .perDay = 2000, .recipientsPerMessage = 100, .pauseSeconds = 2};
    settings.timeouts = {
        .connect = 10, .greeting = 20, .command = 30, .dataStart = 40, .dataBlock = 50, .finalDot = 900, .idle = 5};
    settings.trustedCertificates = u"/etc/corvane/company-ca.pem"_s;
    settings.pinnedCertificate = u"ab12"_s;
    ASSERT_TRUE(settings.write(store));

    const app::HostSettings read = app::HostSettings::read(store);
    EXPECT_EQ(read.storeRoot, settings.storeRoot);
    EXPECT_EQ(read.transport, settings.transport);
    EXPECT_EQ(read.identityName, settings.identityName);
    EXPECT_EQ(read.identityAddress, settings.identityAddress);
    EXPECT_EQ(read.smtpUser, settings.smtpUser);
    EXPECT_TRUE(read.syncToDisk);
    EXPECT_EQ(read.connections, 2);
    EXPECT_EQ(read.throttle.perMinute, 30);
    EXPECT_EQ(read.throttle.perHour, 500);
    EXPECT_EQ(read.throttle.perDay, 2000);
    EXPECT_EQ(read.throttle.recipientsPerMessage, 100);
    EXPECT_EQ(read.throttle.pauseSeconds, 2);
    const auto &t = read.timeouts;
    // The arrays compare all seven time-outs in one step; the extra parentheses keep their commas
    // from splitting the macro's arguments.
    EXPECT_EQ((std::array{t.connect, t.greeting, t.command, t.dataStart, t.dataBlock, t.finalDot, t.idle}),
              (std::array{10, 20, 30, 40, 50, 900, 5}));
    EXPECT_EQ(read.trustedCertificates, settings.trustedCertificates);
    EXPECT_EQ(read.pinnedCertificate, settings.pinnedCertificate);
    // Read past HostSettings to pin down the stored form: a true flag is the word Yes.
    EXPECT_EQ(store.GetSetting(u"Corvane"_s, u"Host"_s, u"SyncToDisk"_s, {}), u"Yes"_s);

    QFile file(store.filePath(u"Corvane"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Without its first letter the word matches both "Password" and "password", so neither
    // spelling may occur in the file.
    EXPECT_FALSE(file.readAll().contains("assword"));
}

// A number typed into the settings file by hand is taken within its range or as its default.
TEST(HostSettings, DeliveryNumbersOutOfRangeAreBroughtBack)
{
    QTemporaryDir config;
    host::local::IniSettingsStore store(config.path());
    // The values are put in as raw text, because that is how a hand-edited file delivers them. 99
    // is above the range and comes back as its upper end, 16; -5 and the word "soon" both come
    // back as 0.
    ASSERT_TRUE(store.SaveSetting(u"Corvane"_s, u"Host"_s, u"Connections"_s, u"99"_s));
    ASSERT_TRUE(store.SaveSetting(u"Corvane"_s, u"Host"_s, u"MessagesPerHour"_s, u"-5"_s));
    ASSERT_TRUE(store.SaveSetting(u"Corvane"_s, u"Host"_s, u"PauseSeconds"_s, u"soon"_s));

    const app::HostSettings read = app::HostSettings::read(store);
    EXPECT_EQ(read.connections, 16);
    EXPECT_EQ(read.throttle.perHour, 0);
    EXPECT_EQ(read.throttle.pauseSeconds, 0);
}

// One row of the table: the setting to parse, the parts expected from it and the setting to be
// written back. For kinds other than Smtp the port and security fields are not compared.
struct TransportCase {
    const char *name;
    const char *setting;
    app::TransportChoice::Kind kind;
    const char *detail;   // pickup folder or SMTP host
    int port;
    app::TransportChoice::Security security;
    const char *written;   // the setting the choice writes back
    // GoogleTest finds this friend through the argument's type and prints the case name instead of
    // the raw bytes of the struct.
    friend void PrintTo(const TransportCase &c, std::ostream *os) { *os << c.name; }
};

class TransportSetting : public testing::TestWithParam<TransportCase>
{};

TEST_P(TransportSetting, IsTakenApartAndPutTogetherAgain)
{
    const TransportCase &c = GetParam();
    // The second argument is the store folder, from which the pickup folder is made when the
    // setting cannot be used: "carrier pigeon" ends as /store/Pickup.
    const auto choice = app::TransportChoice::fromSetting(QString::fromUtf8(c.setting), u"/store"_s);

    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == app::TransportChoice::Kind::Smtp) {
        EXPECT_EQ(choice.smtpHost, QString::fromUtf8(c.detail));
        EXPECT_EQ(choice.smtpPort, c.port);
        EXPECT_EQ(choice.security, c.security);
    } else if (c.kind == app::TransportChoice::Kind::Pickup) {
        EXPECT_EQ(choice.pickupFolder, QString::fromUtf8(c.detail));
    }
    EXPECT_EQ(choice.toSetting(), QString::fromUtf8(c.written));
}

using Kind = app::TransportChoice::Kind;
using Security = app::TransportChoice::Security;
const TransportCase transportCases[] = {
    {"pickup", "pickup:/tmp/out", Kind::Pickup, "/tmp/out", 0, Security::StartTls, "pickup:/tmp/out"},
    {"sendmail", "sendmail", Kind::Sendmail, "", 0, Security::StartTls, "sendmail"},
    {"smtp_with_port", "smtp://mail.example.com:2525", Kind::Smtp, "mail.example.com", 2525, Security::StartTls,
     "smtp://mail.example.com:2525"},
    {"smtp_default_port_as_the_transport", "smtp://mail.example.com", Kind::Smtp, "mail.example.com", 25,
     Security::StartTls, "smtp://mail.example.com:25"},
    {"smtps_default_port", "smtps://mail.example.com", Kind::Smtp, "mail.example.com", 465, Security::Tls,
     "smtps://mail.example.com:465"},
    {"nothing_usable", "carrier pigeon", Kind::Pickup, "/store/Pickup", 0, Security::StartTls, "pickup:/store/Pickup"},
};
// The case name becomes part of the test's name, where GoogleTest allows letters, digits and
// underscores; names in the table must keep to that and be unique.
INSTANTIATE_TEST_SUITE_P(Settings, TransportSetting, testing::ValuesIn(transportCases),
                         [](const auto &info) { return std::string(info.param.name); });

}   // namespace

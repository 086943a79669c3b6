// Tools > Settings signing an account in through the browser against the test authorization
// server, offscreen.
#include "OAuthServer.h"
#include "RecordingPrompts.h"
#include "SettingsDialog.h"
#include "SmtpServer.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Settings for a provider entered by hand, with both OAuth addresses on the test server. The
// button test changes signIn and, for the preset providers, the scopes.
app::HostSettings otherProvider(const OAuthServer &server)
{
    app::HostSettings settings;
    settings.storeRoot = u"/tmp/store"_s;
    settings.transport = u"smtp://127.0.0.1:2525"_s;
    settings.identityAddress = u"ann@example.org"_s;
    settings.signIn = u"Other"_s;
    settings.oauthClientId = OAuthServer::clientId();
    settings.oauthAuthorizationUrl = server.url(u"/authorize"_s);
    settings.oauthTokenUrl = server.url(u"/token"_s);
    settings.oauthScopes = u"smtp offline_access"_s;
    return settings;
}

// Waits until the label's text contains `text`, on the window thread's events.
bool waitForText(QLabel *label, const QString &text)
{
    // The sign-in and the connection test go on through events after the click returns, so this
    // nested loop has to run for them to finish. QLabel has no signal for a changed text, hence
    // the look every 20 ms.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (label->text().contains(text))
            loop.quit();
    });
    poll.start(20);
    // Gives up after 30 seconds. The loop is the timer's receiver, so when the text comes sooner
    // and the loop is destroyed, the late call is dropped.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // Looks once more, because the loop ends both when the text is found and when time runs out.
    return label->text().contains(text);
}

}   // namespace

namespace {

struct ButtonCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    QString button;
    QString signIn;   // the setting the button chooses
    QString scope;    // one scope the authorization request asks for
};

class SignInButtons : public testing::TestWithParam<ButtonCase>
{};

}   // namespace

// Each provider's button signs in through the test browser: Microsoft and Google with their
// preset scopes, their addresses replaced by the test server's as a national cloud's would be.
TEST_P(SignInButtons, SignInThroughTheBrowserShowsWhoIsSignedInAndHandsTheTokensToTheHostOnly)
{
    const ButtonCase &c = GetParam();
    OAuthServer server;
    ASSERT_TRUE(server.start());
    // Set before the click, so that the sign-in opens the test browser. The variable belongs to
    // the whole process and is taken away again at the end.
    qputenv("CORVANE_BROWSER", testBrowserCommand().toLocal8Bit());
    RecordingPrompts prompts;
    app::HostSettings settings = otherProvider(server);
    settings.signIn = c.signIn;
    // With the scopes empty, Microsoft and Google have to supply their presets; Other has none and
    // keeps smtp offline_access.
    if (c.signIn != u"Other"_s)
        settings.oauthScopes.clear();
    app::SettingsDialog dialog(settings, prompts);
    // Widgets are found by object name, so renaming one in the dialog makes findChild return null
    // here.
    auto *status = dialog.findChild<QLabel *>(u"SignInStatus"_s);
    EXPECT_TRUE(status->text().contains(u"Not signed in"_s)) << status->text().toStdString();

    dialog.findChild<QPushButton *>(c.button)->click();
    ASSERT_TRUE(waitForText(status, u"Signed in as ann@example.org"_s)) << status->text().toStdString();
    ASSERT_TRUE(dialog.newSignIn().has_value());
    // Compares with the token the server holds, so a sign-in that merely shows the right label
    // does not pass.
    EXPECT_EQ(dialog.newSignIn()->accessToken, server.currentAccessToken());
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"SmtpUser"_s)->text(), u"ann@example.org"_s);
    EXPECT_EQ(dialog.settings().signIn, c.signIn);
    EXPECT_EQ(dialog.settings().oauthClientId, OAuthServer::clientId());
    const QJsonObject authorize = server.requests().first();
    EXPECT_EQ(authorize.value(u"path"_s).toString(), u"/authorize"_s);
    // Scopes travel as one string with spaces between them. Splitting it compares whole scopes:
    // smtp would not match a longer scope that contains it.
    EXPECT_TRUE(authorize.value(u"query"_s).toObject().value(u"scope"_s).toString().split(u' ').contains(c.scope))
        << authorize.value(u"query"_s).toObject().value(u"scope"_s).toString().toStdString();

    // Signing out drops the tokens just received and clears the chosen provider, and signedOut()
    // tells the caller about it.
    dialog.findChild<QPushButton *>(u"SignOut"_s)->click();
    EXPECT_TRUE(dialog.signedOut());
    EXPECT_FALSE(dialog.newSignIn().has_value());
    EXPECT_TRUE(dialog.settings().signIn.isEmpty());
    qunsetenv("CORVANE_BROWSER");
}

// The last argument names each case by its provider, so a failure reads .../Google instead of
// .../1.
INSTANTIATE_TEST_SUITE_P(Providers, SignInButtons,
                         testing::Values(ButtonCase{"Microsoft", u"SignInMicrosoft"_s, u"Microsoft"_s,
                                                    u"https://outlook.office.com/SMTP.Send"_s},
                                         ButtonCase{"Google", u"SignInGoogle"_s, u"Google"_s,
                                                    u"https://mail.google.com/"_s},
                                         ButtonCase{"Other", u"SignInOther"_s, u"Other"_s, u"smtp"_s}),
                         [](const testing::TestParamInfo<ButtonCase> &info) { return std::string(info.param.name); });

TEST(SignInSettings, AProviderButtonWithoutARegistrationAsksForTheClientId)
{
    RecordingPrompts prompts;
    app::HostSettings settings;
    settings.identityAddress = u"ann@contoso.com"_s;
    app::SettingsDialog dialog(settings, prompts, nullptr, {});
    auto *status = dialog.findChild<QLabel *>(u"SignInStatus"_s);
    dialog.findChild<QPushButton *>(u"SignInMicrosoft"_s)->click();
    EXPECT_TRUE(status->text().contains(u"app registration"_s)) << status->text().toStdString();
    // The choice of provider is kept although the sign-in could not begin without a client id.
    EXPECT_EQ(dialog.settings().signIn, u"Microsoft"_s);
    EXPECT_TRUE(dialog.settings().oauthClientId.isEmpty());           // nothing invented
    dialog.findChild<QPushButton *>(u"SignInMicrosoft"_s)->click();   // still none: says where
    EXPECT_TRUE(status->text().contains(u"client id"_s)) << status->text().toStdString();
}

// Test the connection records the server's SIZE where delivery does, for the check before
// sending; the account's own limit (Largest message) stays as the user set it.
TEST(SignInSettings, TestTheConnectionRecordsTheServersSize)
{
    SmtpServer server;
    // The server announces 5 * 1024 * 1024 = 5242880 bytes, which the report shows as 5120 KB.
    ASSERT_TRUE(server.start({.size = 5 * 1024 * 1024}));
    const QTemporaryDir folder;
    // Shared with the dialog, so the test can read what the dialog records.
    const auto sizes = std::make_shared<host::local::ServerSizes>(folder.filePath(u"sizes"_s));
    RecordingPrompts prompts;
    app::HostSettings settings;
    settings.storeRoot = u"/tmp/store"_s;
    settings.transport = server.url();
    settings.identityAddress = u"ann@example.org"_s;
    app::SettingsDialog dialog(settings, prompts, nullptr, {}, sizes);
    auto *report = dialog.findChild<QLabel *>(u"ConnectionReport"_s);
    auto *largest = dialog.findChild<QSpinBox *>(u"MessageSizeLimit"_s);
    // Differs from the server's 5120 KB, so the check at the end would notice if the test
    // overwrote it.
    largest->setValue(1000);

    dialog.findChild<QPushButton *>(u"TestConnection"_s)->click();
    ASSERT_TRUE(waitForText(report, u"Nothing was sent"_s)) << report->text().toStdString();
    EXPECT_TRUE(report->text().contains(u"Largest message: 5120 KB"_s)) << report->text().toStdString();
    EXPECT_EQ(sizes->limit(server.url()), qint64{5} * 1024 * 1024);
    // A second object on the same path finds the limit too, so it was written to disk and not just
    // kept in memory.
    EXPECT_EQ(host::local::ServerSizes(folder.filePath(u"sizes"_s)).limit(server.url()), qint64{5} * 1024 * 1024);
    EXPECT_EQ(largest->value(), 1000);
    // The box counts in KB and the setting in bytes: 1000 becomes 1024000.
    EXPECT_EQ(dialog.settings().messageSizeLimit, qint64{1000} * 1024);
    EXPECT_TRUE(server.messages().isEmpty());
}

// Widgets need a QApplication before the first is made and until the last is gone, so this main
// creates one around the whole run. InitGoogleTest takes its own flags out of argv.
int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

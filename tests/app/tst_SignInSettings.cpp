// Tools > Settings signing an account in through the browser against the test authorization
// server, offscreen.
#include "OAuthServer.h"
#include "RecordingPrompts.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (label->text().contains(text))
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return label->text().contains(text);
}

}   // namespace

TEST(SignInSettings, SignsInFromTheDialogAndHandsTheTokensToTheHostOnly)
{
    OAuthServer server;
    ASSERT_TRUE(server.start());
    qputenv("CORVANE_BROWSER", testBrowserCommand().toLocal8Bit());
    RecordingPrompts prompts;
    app::HostSettings settings = otherProvider(server);
    app::SettingsDialog dialog(settings, prompts);
    auto *status = dialog.findChild<QLabel *>(u"SignInStatus"_s);
    EXPECT_TRUE(status->text().contains(u"Not signed in"_s)) << status->text().toStdString();

    dialog.findChild<QPushButton *>(u"SignInOther"_s)->click();
    ASSERT_TRUE(waitForText(status, u"Signed in as ann@example.org"_s)) << status->text().toStdString();
    ASSERT_TRUE(dialog.newSignIn().has_value());
    EXPECT_EQ(dialog.newSignIn()->accessToken, server.currentAccessToken());
    EXPECT_EQ(dialog.findChild<QLineEdit *>(u"SmtpUser"_s)->text(), u"ann@example.org"_s);
    EXPECT_EQ(dialog.settings().signIn, u"Other"_s);
    EXPECT_EQ(dialog.settings().oauthClientId, OAuthServer::clientId());

    dialog.findChild<QPushButton *>(u"SignOut"_s)->click();
    EXPECT_TRUE(dialog.signedOut());
    EXPECT_FALSE(dialog.newSignIn().has_value());
    EXPECT_TRUE(dialog.settings().signIn.isEmpty());
    qunsetenv("CORVANE_BROWSER");
}

TEST(SignInSettings, AProviderButtonWithoutARegistrationAsksForTheClientId)
{
    RecordingPrompts prompts;
    app::HostSettings settings;
    settings.identityAddress = u"ann@contoso.com"_s;
    app::SettingsDialog dialog(settings, prompts, nullptr, {});
    auto *status = dialog.findChild<QLabel *>(u"SignInStatus"_s);
    dialog.findChild<QPushButton *>(u"SignInMicrosoft"_s)->click();
    EXPECT_TRUE(status->text().contains(u"app registration"_s)) << status->text().toStdString();
    EXPECT_EQ(dialog.settings().signIn, u"Microsoft"_s);
    EXPECT_TRUE(dialog.settings().oauthClientId.isEmpty());           // nothing invented
    dialog.findChild<QPushButton *>(u"SignInMicrosoft"_s)->click();   // still none: says where
    EXPECT_TRUE(status->text().contains(u"client id"_s)) << status->text().toStdString();
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

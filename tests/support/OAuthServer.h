#pragma once

#include "host/signin/OAuthProvider.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What the test authorization server does differently.
struct OAuthServerOptions {
    QString account = QStringLiteral("ann@example.org");   // whom the ID token names
    int tokenLifetimeSeconds = 3600;
    bool deny = false;            // the user refuses in the browser
    bool wrongState = false;      // the redirect comes back with another state
    bool noRotation = false;      // a refresh keeps the refresh token
    QStringList deviceScript{};   // answers to the device polls before the token
    int deviceInterval = 5;
};

// The OAuth 2.0 authorization server for tests: oauth_server.py on 127.0.0.1, run as a child
// process on a port the system picks. Stopped when the object goes.
class OAuthServer
{
public:
    using Options = OAuthServerOptions;

    OAuthServer() = default;
    ~OAuthServer();
    OAuthServer(const OAuthServer &) = delete;
    OAuthServer &operator=(const OAuthServer &) = delete;

    [[nodiscard]] testing::AssertionResult start(const Options &options = {});

    static QString clientId() { return QStringLiteral("test-client"); }
    QString url(const QString &path) const;
    // An "Other" provider with this server's endpoints and the test's client id.
    host::signin::OAuthProvider provider() const;
    // The file the SMTP fixture reads the access token it accepts from.
    QString accessTokensFile() const;
    QString currentAccessToken() const;

    // From now on every refresh token is refused (invalid_grant).
    [[nodiscard]] testing::AssertionResult revoke();
    // The current access token stops working at once, as if it had run out.
    [[nodiscard]] testing::AssertionResult expireAccessToken();
    // Each request as logged: {"path": ..., "form": {...}} or {"path": ..., "query": {...}}.
    QList<QJsonObject> requests() const;
    // Every access and refresh token the server gave out.
    QStringList issuedTokens() const;
    // The grant types the token endpoint was asked for, in order.
    QStringList grants() const;

private:
    testing::AssertionResult control(const QString &path);

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// The test browser (test_browser.py): the opener command a test names in CORVANE_BROWSER.
QString testBrowserCommand();

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace host::signin {

// Where and how an account signs in with OAuth 2.0. The app registration (client id, and for
// Google the desktop client's secret, which Google does not treat as secret) is the user's
// setting: no preset carries one.
struct OAuthProvider {
    enum class Kind { Microsoft, Google, Other };

    Kind kind = Kind::Other;
    QUrl authorizationUrl;
    QUrl tokenUrl;
    QUrl deviceUrl;   // empty: the provider grants no device code for these scopes
    QStringList scopes;
    QString clientId;
    QString clientSecret;   // empty: a public client

    QString name() const;   // "Microsoft", "Google", "Other provider"
    // What is missing before a sign-in can start, for the user; empty when nothing is.
    QString missing() const;
};

// tenant: "common" (work and personal accounts), "organizations", "consumers" or a tenant id
// or domain; empty reads as "common".
OAuthProvider microsoftProvider(const QString &tenant);
OAuthProvider googleProvider();

// The setting's name of a kind ("Microsoft", "Google", "Other") and back; nullopt for any
// other name (an account that signs in with a password).
QString kindSetting(OAuthProvider::Kind kind);
std::optional<OAuthProvider::Kind> kindFromSetting(const QString &setting);

}   // namespace host::signin

#pragma once

#include "host/Result.h"
#include "host/signin/Sasl.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace host::local {

// What an account signs in with: a password, or an OAuth 2.0 access token.
struct SaslCredentials {
    QString userName;
    QString password;
    QString accessToken;   // not empty: only the token mechanisms are chosen
    QString host;          // the server, named in OAUTHBEARER
    int port = 0;
};

// The client side of one SASL exchange (RFC 4422): the mechanism's name, the response sent
// with the AUTH command, and the answer to each challenge of the server (raw bytes; the
// SMTP client does the base64).
class SaslClient
{
public:
    virtual ~SaslClient() = default;
    virtual QByteArray mechanism() const = 0;
    // Sent with AUTH; nullopt for a mechanism that waits for the server's first challenge.
    virtual std::optional<QByteArray> initialResponse() = 0;
    // An error when the exchange must stop, e.g. the server failed to prove it knows the password.
    virtual mm::Result<QByteArray> respond(const QByteArray &challenge) = 0;
    // A token mechanism: what the server's error challenge said about the token; nullopt when
    // it sent none.
    virtual std::optional<host::signin::SaslOAuthError> oauthError() const { return std::nullopt; }
};

// The one place that picks how to sign in: with an access token OAUTHBEARER, else XOAUTH2;
// with a password the first of SCRAM-SHA-256, SCRAM-SHA-1, PLAIN and LOGIN that the server
// offers (names as in its EHLO AUTH line, upper case); null when it offers none of them.
std::unique_ptr<SaslClient> chooseSasl(const QStringList &offered, const SaslCredentials &credentials);

// The mechanisms chooseSasl() knows for these credentials, in the order it prefers them, for
// messages.
QStringList knownSaslMechanisms(const SaslCredentials &credentials);

}   // namespace host::local

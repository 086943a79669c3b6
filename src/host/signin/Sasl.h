#pragma once

#include <QByteArray>
#include <QString>

// SASL mechanisms that sign in with an OAuth 2.0 access token (XOAUTH2, and OAUTHBEARER of
// RFC 7628), as pure functions: what the client sends and what the server's error means.
namespace host::signin {

// The initial client responses, not yet base64-encoded.
QByteArray xoauth2InitialResponse(const QString &user, const QString &accessToken);
// host and port name the server, as RFC 7628 asks; an empty host leaves them out.
QByteArray oauthBearerInitialResponse(const QString &user, const QString &host, int port, const QString &accessToken);
// What a client sends to end a failed exchange after the server's error challenge: XOAUTH2
// expects an empty line, OAUTHBEARER the single byte 0x01 (RFC 7628 3.2.3).
QByteArray xoauth2ErrorAcknowledgement();
QByteArray oauthBearerErrorAcknowledgement();

// The JSON a server sends in its 334 challenge when it refuses a token.
struct SaslOAuthError {
    QString status;   // "400", "401" (token expired or revoked), "invalid_token", ...
    QString scope;    // the scope the server needs, if it says
    QString schemes;
    bool valid = false;   // the challenge was the JSON of an OAuth error

    // Whether a new access token may be taken (the token was refused, not the account).
    bool tokenRefused() const;
};

// challenge: the text after "334 ", base64 as the server sent it.
SaslOAuthError parseSaslOAuthError(const QByteArray &base64Challenge);

}   // namespace host::signin

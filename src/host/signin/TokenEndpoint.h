#pragma once

#include "OAuthProvider.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace host::signin {

// A PKCE pair (RFC 7636): the verifier stays here, its S256 challenge goes to the browser.
struct Pkce {
    QString verifier;
    QString challenge;

    static Pkce generate();
    static QString s256(const QString &verifier);
};

// Items encoded as application/x-www-form-urlencoded wants them: every reserved character,
// "+" among them (a query string keeps it, and the provider would read a space).
QByteArray formEncode(const QUrlQuery &form);

// A random value for the state parameter and the like, URL-safe.
QString randomToken(int bytes);

// The answer of a token or device endpoint.
struct TokenReply {
    QString accessToken;
    QString refreshToken;   // empty: the provider keeps the one it gave before
    qint64 expiresIn = 0;   // seconds; 0: not said
    QString account;        // the address of who signed in, from the ID token; may be empty
    QString error;          // the OAuth error code ("invalid_grant", "authorization_pending", ...)
    QString message;        // for the user: the provider's description, or what failed on the way
    QJsonObject json;       // the whole answer (device endpoints carry more)

    bool ok() const { return error.isEmpty(); }
    // The provider refused the grant for good: revoked, expired, password changed.
    bool signInAgain() const { return error == QLatin1String("invalid_grant"); }
};

// Error code of a reply that never came from the provider (no connection, no JSON).
inline constexpr QLatin1StringView unreachableError{"unreachable"};

// The address in an ID token's claims (email, else preferred_username, else upn); the token
// is read, not verified: it came straight from the token endpoint over TLS and only names who
// signed in.
QString idTokenAccount(const QString &idToken);

// Form posts to a provider's token and device endpoints. Asynchronous calls answer on the
// calling thread's event loop; the waiting ones run a local loop (delivery threads and the
// command line only, never a window thread).
class TokenEndpoint
{
public:
    explicit TokenEndpoint(OAuthProvider provider);
    ~TokenEndpoint();

    const OAuthProvider &provider() const { return m_provider; }

    void post(const QUrl &url, QUrlQuery form, std::function<void(TokenReply)> done);
    TokenReply postAndWait(const QUrl &url, QUrlQuery form);

    // The forms of the grants.
    QUrlQuery codeForm(const QString &code, const QString &redirectUri, const QString &verifier) const;
    QUrlQuery refreshForm(const QString &refreshToken) const;
    QUrlQuery deviceCodeForm() const;
    QUrlQuery devicePollForm(const QString &deviceCode) const;

private:
    QUrlQuery clientForm() const;

    OAuthProvider m_provider;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

}   // namespace host::signin

#pragma once

#include "OAuthProvider.h"
#include "TokenEndpoint.h"
#include "host/local/Clock.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

namespace host::signin {

// An access token for the SMTP sign-in, or why there is none.
struct AccessToken {
    enum class Status {
        Ok,
        SignInAgain,   // the provider refused the refresh token (revoked, password changed)
        Unavailable,   // the provider could not be reached or answered nonsense: try later
    };
    Status status = Status::Ok;
    QString token;
    QString message;   // for the user when not Ok
};

// The access tokens of one signed-in account, shared by every delivery connection. Holds the
// refresh token and the current access token in memory only; a new refresh token (rotation)
// goes to `rotated`, which keeps it where the account keeps it (the desktop keyring). One
// refresh at a time: with rotation, two at once would spend the same refresh token twice.
// Thread-safe; refreshing waits on the network, so it runs on delivery threads only.
class AccessTokens
{
public:
    using Rotated = std::function<void(const QString &refreshToken)>;

    // Renewed this long before it runs out, so a message never starts with a token that
    // expires while it is sent.
    static constexpr int renewAheadSeconds = 300;

    // clock: outlives this object. signInAgain: how the user signs in again in this program
    // ("in Tools > Settings"), for the message when the provider refuses the refresh token.
    AccessTokens(OAuthProvider provider, QString refreshToken, const host::local::Clock &clock, Rotated rotated,
                 QString signInAgain = {});

    // The token of a sign-in just made, so the first message needs no refresh.
    void setAccessToken(const QString &token, qint64 expiresIn);
    // The current token, renewed first when it runs out within renewAheadSeconds.
    AccessToken current();
    // The server refused `refused`: a new one, unless another connection renewed it meanwhile.
    AccessToken renewAfterRefusal(const QString &refused);

private:
    AccessToken refreshLocked();
    void keep(const QString &token, qint64 expiresIn);

    const OAuthProvider m_provider;
    const host::local::Clock &m_clock;
    const Rotated m_rotated;
    const QString m_signInAgain;
    std::mutex m_mutex;
    QString m_refreshToken;
    QString m_accessToken;
    QDateTime m_expiresAt;
    bool m_refused = false;   // the refresh token was refused: only a new sign-in helps
};

}   // namespace host::signin

#pragma once

#include "HostSettings.h"
#include "host/Result.h"
#include "host/local/Clock.h"
#include "host/signin/AccessTokens.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace app {

// The OAuth 2.0 sign-in of the host's SMTP account for one run of a program: the refresh token
// lives in the desktop keyring, and in memory only for the session when the keyring refused it
// (no keyring service); the access tokens the delivery connections share are made from it.
// Thread-safe: a rotated refresh token arrives on a delivery thread.
class SignInSession
{
public:
    // Who the account's sign-in belongs to (its user); empty when it signs in with a password or
    // is not signed in.
    QString signedInAs(const HostSettings &settings);
    // Keeps a sign-in just made; the error says why the keyring did not take it (it is then kept
    // until the program ends).
    mm::Result<> keep(const HostSettings &settings, const host::signin::TokenReply &tokens);
    // Removes the sign-in from the keyring and the session.
    mm::Result<> forget(const HostSettings &settings);
    // The access tokens for delivery; null when the account signs in with a password or has no
    // sign-in. clock: outlives the tokens. signInAgain: where the user signs in again.
    std::shared_ptr<host::signin::AccessTokens> tokens(const HostSettings &settings, const host::local::Clock &clock,
                                                       const QString &signInAgain);

private:
    std::optional<QString> refreshToken(const QString &account);

    std::mutex m_mutex;
    QString m_account;                                 // the keyring entry the session's tokens belong to
    std::optional<QString> m_refreshToken;             // kept when the keyring did not take it, or read from it
    std::optional<host::signin::TokenReply> m_fresh;   // the access token of the sign-in just made
};

}   // namespace app

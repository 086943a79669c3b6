/*
 * Keeps one account's refresh token in memory beside the desktop keyring and makes the access
 * tokens for delivery from it. tokens() and signedInAs() both go through refreshToken(), which
 * asks memory first and the keyring second. keep() fills both places, forget() empties both, and a
 * rotation during delivery replaces the token in both. The mutex guards the three token members
 * and is released before each keyring call.
 */
#include "SignInSession.h"

#include "Keyring.h"

namespace app {

// A token the keyring refused is found here in memory first. Asking for another account replaces
// the remembered one, and an empty keyring entry counts as not signed in.
std::optional<QString> SignInSession::refreshToken(const QString &account)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_account == account && m_refreshToken)
            return m_refreshToken;
    }
    auto stored = readKeyringPassword(account);
    const std::lock_guard lock(m_mutex);
    if (stored && !stored->isEmpty()) {
        m_account = account;
        m_refreshToken = stored;
        return stored;
    }
    return std::nullopt;
}

QString SignInSession::signedInAs(const HostSettings &settings)
{
    if (!signInProvider(settings) || settings.smtpUser.isEmpty())
        return {};
    return refreshToken(refreshTokenAccount(settings)) ? settings.smtpUser : QString();
}

mm::Result<> SignInSession::keep(const HostSettings &settings, const host::signin::TokenReply &tokens)
{
    const QString account = refreshTokenAccount(settings);
    {
        // Memory is filled before the keyring is tried, so a failed write still leaves a usable
        // sign-in.
        const std::lock_guard lock(m_mutex);
        m_account = account;
        m_refreshToken = tokens.refreshToken;
        m_fresh = tokens;
    }
    if (auto written = writeKeyringPassword(account, tokens.refreshToken); !written) {
        return mm::ResultError{QStringLiteral("The desktop keyring did not take the sign-in (%1); it is kept until "
                                              "the program ends.")
                                   .arg(written.error())};
    }
    return {};
}

mm::Result<> SignInSession::forget(const HostSettings &settings)
{
    const QString account = refreshTokenAccount(settings);
    {
        const std::lock_guard lock(m_mutex);
        // Another account's tokens stay in memory, while the keyring entry of the account given is
        // deleted in either case.
        if (m_account == account) {
            m_refreshToken.reset();
            m_fresh.reset();
        }
    }
    return deleteKeyringPassword(account);
}

std::shared_ptr<host::signin::AccessTokens> SignInSession::tokens(const HostSettings &settings,
                                                                  const host::local::Clock &clock,
                                                                  const QString &signInAgain)
{
    const auto provider = signInProvider(settings);
    if (!provider)
        return nullptr;
    const QString account = refreshTokenAccount(settings);
    const auto refresh = refreshToken(account);
    if (!refresh)
        return nullptr;
    // The callback holds a plain pointer to this session, so the session must outlive any renewal
    // by these tokens.
    auto tokens = std::make_shared<host::signin::AccessTokens>(
        *provider, *refresh, clock,
        [this, account](const QString &rotated) {
            // The provider gave a new refresh token and will refuse the old one: kept at once. A
            // keyring that refuses leaves the session's copy, and the next start asks to sign in.
            {
                const std::lock_guard lock(m_mutex);
                if (m_account == account)
                    m_refreshToken = rotated;
            }
            (void)writeKeyringPassword(account, rotated);
        },
        signInAgain);
    // Read under the session's lock, given to the tokens after it: a renewal takes the
    // tokens' lock first and then the session's.
    std::optional<host::signin::TokenReply> fresh;
    {
        const std::lock_guard lock(m_mutex);
        // After a rotation the refresh tokens differ, and the access token of the earlier sign-in
        // is no longer handed out.
        if (m_fresh && m_fresh->refreshToken == *refresh)
            fresh = m_fresh;
    }
    if (fresh)
        tokens->setAccessToken(fresh->accessToken, fresh->expiresIn);
    return tokens;
}

}   // namespace app

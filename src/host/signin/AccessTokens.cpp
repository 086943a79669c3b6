/*
 * Hands out the kept access token while it is usable and otherwise trades the refresh token for a
 * new one. current judges the kept token by its expiry, renewAfterRefusal by whether it is the one
 * just refused; both fall through to refreshLocked, which needs the mutex held. The lock stays
 * held during the request, so threads asking meanwhile wait and can then use its result.
 */
#include "AccessTokens.h"

using namespace Qt::StringLiterals;

namespace host::signin {
namespace {

// A provider that says nothing about the lifetime: the usual hour.
constexpr qint64 defaultLifetimeSeconds = 3600;

}   // namespace

AccessTokens::AccessTokens(OAuthProvider provider, QString refreshToken, const host::local::Clock &clock,
                           Rotated rotated, QString signInAgain)
    : m_provider(std::move(provider)),
      m_clock(clock),
      m_rotated(std::move(rotated)),
      m_signInAgain(std::move(signInAgain)),
      m_refreshToken(std::move(refreshToken))
{
}

void AccessTokens::setAccessToken(const QString &token, qint64 expiresIn)
{
    const std::lock_guard lock(m_mutex);
    keep(token, expiresIn);
}

void AccessTokens::keep(const QString &token, qint64 expiresIn)
{
    m_accessToken = token;
    m_expiresAt = m_clock.now().addSecs(expiresIn > 0 ? expiresIn : defaultLifetimeSeconds);
}

AccessToken AccessTokens::current()
{
    const std::lock_guard lock(m_mutex);
    // The token counts as expired renewAheadSeconds early, so one handed out here still has some
    // lifetime left.
    if (!m_accessToken.isEmpty() && m_clock.now().addSecs(renewAheadSeconds) < m_expiresAt)
        return {AccessToken::Status::Ok, m_accessToken, {}};
    return refreshLocked();
}

AccessToken AccessTokens::renewAfterRefusal(const QString &refused)
{
    const std::lock_guard lock(m_mutex);
    // When several callers were refused with the same token, the first one renews it; the others
    // then find a different token here and need no request of their own.
    if (!m_accessToken.isEmpty() && m_accessToken != refused)
        return {AccessToken::Status::Ok, m_accessToken, {}};
    return refreshLocked();
}

AccessToken AccessTokens::refreshLocked()
{
    const QString signInAgain =
        u"%1 no longer accepts this program's sign-in (revoked, expired or the password changed): "
        "sign in again%2."_s.arg(m_provider.name(), m_signInAgain.isEmpty() ? QString() : u' ' + m_signInAgain);
    if (m_refused || m_refreshToken.isEmpty())
        return {AccessToken::Status::SignInAgain, {}, signInAgain};
    TokenEndpoint endpoint(m_provider);
    const TokenReply reply = endpoint.postAndWait(m_provider.tokenUrl, endpoint.refreshForm(m_refreshToken));
    if (reply.signInAgain()) {
        // Remembered so that later refreshes return early without asking the provider again.
        m_refused = true;
        m_accessToken.clear();
        return {AccessToken::Status::SignInAgain, {}, signInAgain + u" (%1)"_s.arg(reply.message)};
    }
    // Other failures leave both tokens and m_refused untouched, so a later call can try again.
    if (!reply.ok() || reply.accessToken.isEmpty()) {
        return {AccessToken::Status::Unavailable,
                {},
                u"No new access token from %1: %2"_s.arg(
                    m_provider.name(), reply.message.isEmpty() ? u"none in the answer"_s : reply.message)};
    }
    keep(reply.accessToken, reply.expiresIn);
    // An answer without a refresh token keeps the present one. The callback runs with m_mutex
    // held.
    if (!reply.refreshToken.isEmpty() && reply.refreshToken != m_refreshToken) {
        m_refreshToken = reply.refreshToken;
        if (m_rotated)
            m_rotated(m_refreshToken);
    }
    return {AccessToken::Status::Ok, m_accessToken, {}};
}

}   // namespace host::signin

/*
 * Signs in without a local browser in two blocking steps: begin() fetches the codes, and poll()
 * then asks the token endpoint until the sign-in is decided. The caller shows the DeviceCode to
 * the user in between and passes it on to poll(). Failures in begin() come back as a ResultError,
 * later ones as the outcome of a SignInResult.
 */
#include "DeviceSignIn.h"

#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace host::signin {

DeviceSignIn::DeviceSignIn(OAuthProvider provider, const host::local::Clock &clock, Wait wait)
    : m_endpoint(std::move(provider)), m_clock(clock), m_wait(std::move(wait))
{
}

mm::Result<DeviceCode> DeviceSignIn::begin()
{
    const OAuthProvider &provider = m_endpoint.provider();
    if (const QString missing = provider.missing(); !missing.isEmpty())
        return mm::ResultError{missing};
    if (provider.deviceUrl.isEmpty())
        return mm::ResultError{u"%1 gives no device code for these scopes."_s.arg(provider.name())};
    const TokenReply reply = m_endpoint.postAndWait(provider.deviceUrl, m_endpoint.deviceCodeForm());
    if (!reply.ok())
        return mm::ResultError{u"%1 gave no device code: %2"_s.arg(provider.name(), reply.message)};
    DeviceCode code;
    const QJsonObject &json = reply.json;
    code.deviceCode = json.value(u"device_code"_s).toString();
    code.userCode = json.value(u"user_code"_s).toString();
    // "verification_url" is what some providers send instead.
    code.verificationUri = QUrl(
        json.value(u"verification_uri"_s).toString(json.value(u"verification_url"_s).toString()));
    code.verificationUriComplete = QUrl(json.value(u"verification_uri_complete"_s).toString());
    code.message = json.value(u"message"_s).toString();
    // A missing interval means 5 s, and 0 or less is raised to 1, so poll() never asks for a wait
    // of no length.
    code.interval = std::max(1, json.value(u"interval"_s).toInt(5));
    // Through QVariant a number sent as a string, "900", is read too; a missing value gives 0, for
    // which poll() uses 900 s.
    code.expiresIn = json.value(u"expires_in"_s).toVariant().toLongLong();
    if (code.deviceCode.isEmpty() || code.userCode.isEmpty() || !code.verificationUri.isValid())
        return mm::ResultError{u"%1's device code answer lacks the code or the address."_s.arg(provider.name())};
    return code;
}

SignInResult DeviceSignIn::poll(const DeviceCode &code)
{
    const QString name = m_endpoint.provider().name();
    const QDateTime deadline = m_clock.now().addSecs(code.expiresIn > 0 ? code.expiresIn : 900);
    int interval = code.interval;
    while (true) {
        // The wait comes before the first request as well, since the user has yet to open the
        // address and type the code.
        if (!m_wait(interval))
            return {SignInResult::Outcome::Cancelled, {}, u"The sign-in was cancelled."_s};
        // Checked after the wait: with 900 s and an interval of 5, waking at 900 s ends here
        // without another request.
        if (m_clock.now() >= deadline)
            return {SignInResult::Outcome::TimedOut, {}, u"The code expired before the sign-in: start again."_s};
        const TokenReply reply = m_endpoint.postAndWait(m_endpoint.provider().tokenUrl,
                                                        m_endpoint.devicePollForm(code.deviceCode));
        if (reply.ok() && !reply.accessToken.isEmpty()) {
            if (reply.refreshToken.isEmpty()) {
                return {SignInResult::Outcome::Refused,
                        {},
                        u"%1 gave no refresh token: the app registration must allow offline access."_s.arg(name)};
            }
            return {SignInResult::Outcome::SignedIn, reply, {}};
        }
        if (reply.error == u"authorization_pending"_s)
            continue;
        if (reply.error == u"slow_down"_s) {
            // Stays raised for the rest of the loop: 5 s becomes 10, and a second slow_down makes
            // it 15.
            interval += 5;
            continue;
        }
        if (reply.error == u"expired_token"_s)
            return {SignInResult::Outcome::TimedOut, {}, u"The code expired before the sign-in: start again."_s};
        // Unlike a pending answer, an unreachable provider ends the polling at once, and the user
        // has to start again.
        if (reply.error == unreachableError)
            return {SignInResult::Outcome::Failed, {}, reply.message};
        return {SignInResult::Outcome::Refused, {}, u"%1 refused the sign-in: %2"_s.arg(name, reply.message)};
    }
}

}   // namespace host::signin

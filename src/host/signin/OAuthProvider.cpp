/*
 * Describes where an account signs in with OAuth, checks whether that description is complete
 * enough to start, and converts the provider kind to and from its settings text. Neither preset
 * sets a client id, so missing() objects to a fresh preset until the caller has filled that in.
 */
#include "OAuthProvider.h"

using namespace Qt::StringLiterals;

namespace host::signin {

QString OAuthProvider::name() const
{
    switch (kind) {
    case Kind::Microsoft: return u"Microsoft"_s;
    case Kind::Google: return u"Google"_s;
    case Kind::Other: break;
    }
    return u"Other provider"_s;
}

QString OAuthProvider::missing() const
{
    // The checks run in order and only the first gap is reported. An id made of blanks counts as
    // missing.
    if (clientId.trimmed().isEmpty())
        return u"The sign-in with %1 needs the client id of your organisation's app registration "
               "(Tools > Settings, or the setting OAuthClientId; the README says how to register one)."_s.arg(name());
    // An address typed without a scheme, such as "example.org/token", parses as a valid but
    // relative QUrl, so isValid() alone would let it through.
    if (!authorizationUrl.isValid() || !tokenUrl.isValid() || authorizationUrl.isRelative() || tokenUrl.isRelative())
        return u"The sign-in with %1 needs its authorization and token addresses."_s.arg(name());
    if (scopes.isEmpty())
        return u"The sign-in with %1 needs the scopes to ask for."_s.arg(name());
    return {};
}

OAuthProvider microsoftProvider(const QString &tenant)
{
    // Percent-encoding keeps the tenant a single path segment: a "/" in it becomes "%2F" instead
    // of changing the path.
    const QString base = u"https://login.microsoftonline.com/%1/oauth2/v2.0/"_s.arg(
        tenant.trimmed().isEmpty() ? u"common"_s : QString::fromUtf8(QUrl::toPercentEncoding(tenant.trimmed())));
    OAuthProvider provider;
    provider.kind = OAuthProvider::Kind::Microsoft;
    provider.authorizationUrl = QUrl(base + u"authorize"_s);
    provider.tokenUrl = QUrl(base + u"token"_s);
    provider.deviceUrl = QUrl(base + u"devicecode"_s);
    // offline_access brings the refresh token; openid and email the address of who signed in.
    provider.scopes = {u"https://outlook.office.com/SMTP.Send"_s, u"offline_access"_s, u"openid"_s, u"email"_s};
    return provider;
}

OAuthProvider googleProvider()
{
    OAuthProvider provider;
    provider.kind = OAuthProvider::Kind::Google;
    provider.authorizationUrl = QUrl(u"https://accounts.google.com/o/oauth2/v2/auth"_s);
    provider.tokenUrl = QUrl(u"https://oauth2.googleapis.com/token"_s);
    // Google grants no device code for the mail scope: over SSH the address is pasted back.
    provider.scopes = {u"https://mail.google.com/"_s, u"openid"_s, u"email"_s};
    return provider;
}

QString kindSetting(OAuthProvider::Kind kind)
{
    switch (kind) {
    case OAuthProvider::Kind::Microsoft: return u"Microsoft"_s;
    case OAuthProvider::Kind::Google: return u"Google"_s;
    case OAuthProvider::Kind::Other: break;
    }
    return u"Other"_s;
}

std::optional<OAuthProvider::Kind> kindFromSetting(const QString &setting)
{
    // Comparing against kindSetting() keeps both directions in step; a new kind has to join this
    // list too. Case is ignored but blanks are not: "google" matches, " google" gives nullopt.
    for (const auto kind : {OAuthProvider::Kind::Microsoft, OAuthProvider::Kind::Google, OAuthProvider::Kind::Other}) {
        if (setting.compare(kindSetting(kind), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

}   // namespace host::signin

/*
 * Posts OAuth forms to a provider and turns each answer into a TokenReply. A caller builds the
 * form for its grant, each one starting from clientForm(), and passes it to post() or
 * postAndWait(); both end in readReply(), which reports failures through the error and message
 * fields instead of throwing. The PKCE and random-token helpers supply the values a browser
 * sign-in needs before its code can be redeemed.
 */
#include "TokenEndpoint.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace host::signin {
namespace {

constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// Without this limit a server that accepts the connection and then stays silent would keep
// postAndWait() in its loop.
constexpr int requestTimeoutMs = 30000;

// The body is parsed before the network error is looked at, because OAuth errors arrive as JSON
// with an HTTP status such as 400, which Qt also reports as an error. Only a body that is no JSON
// object counts as unreachable.
TokenReply readReply(QNetworkReply &reply)
{
    TokenReply result;
    const QByteArray body = reply.readAll();
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
        result.error = unreachableError;
        result.message = reply.error() != QNetworkReply::NoError
            ? u"%1 did not answer: %2"_s.arg(reply.url().host(), reply.errorString())
            : u"%1 answered with something other than a token (HTTP %2)."_s.arg(
                reply.url().host(), reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toString());
        return result;
    }
    const QJsonObject object = json.object();
    result.json = object;
    result.error = object.value(u"error"_s).toString();
    if (!result.ok()) {
        const QString description = object.value(u"error_description"_s).toString();
        result.message = description.isEmpty() ? result.error : u"%1: %2"_s.arg(result.error, description);
        return result;
    }
    result.accessToken = object.value(u"access_token"_s).toString();
    result.refreshToken = object.value(u"refresh_token"_s).toString();
    // Going through QVariant accepts both 3600 and "3600"; a missing value becomes 0, which stands
    // for "not said".
    result.expiresIn = object.value(u"expires_in"_s).toVariant().toLongLong();
    result.account = idTokenAccount(object.value(u"id_token"_s).toString());
    return result;
}

}   // namespace

// Values are taken fully decoded and then encoded once, so "a b+c" goes out as "a%20b%2Bc".
QByteArray formEncode(const QUrlQuery &form)
{
    QByteArrayList pairs;
    for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded))
        pairs.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

Pkce Pkce::generate()
{
    Pkce pkce;
    pkce.verifier = randomToken(32);   // 43 characters, the shortest RFC 7636 allows
    pkce.challenge = s256(pkce.verifier);
    return pkce;
}

// The hash covers the verifier's text, not the bytes it was encoded from, since the server hashes
// the text it receives. Latin-1 loses nothing here, as the generated verifier is plain base64url.
QString Pkce::s256(const QString &verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(base64Url));
}

// The length grows by a third in base64: 32 bytes give 44 characters, less the one "=" that is
// left out, so 43.
QString randomToken(int bytes)
{
    QByteArray random;
    for (int i = 0; i < bytes; ++i)
        random.append(char(QRandomGenerator::system()->bounded(256)));
    return QString::fromLatin1(random.toBase64(base64Url));
}

QString idTokenAccount(const QString &idToken)
{
    // A signed token reads header.payload.signature, and the claims are in the middle part. An
    // empty string splits into one part and so gives an empty address, as does a payload that is
    // no JSON object.
    const QStringList parts = idToken.split(u'.');
    if (parts.size() != 3)
        return {};
    const auto payload = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    if (!payload)
        return {};
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    for (const auto *claim : {"email", "preferred_username", "upn"}) {
        if (const QString value = claims.value(QLatin1String(claim)).toString(); !value.isEmpty())
            return value;
    }
    return {};
}

TokenEndpoint::TokenEndpoint(OAuthProvider provider)
    : m_provider(std::move(provider)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
TokenEndpoint::~TokenEndpoint() = default;

void TokenEndpoint::post(const QUrl &url, QUrlQuery form, std::function<void(TokenReply)> done)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = m_network->post(request, formEncode(form));
    // The reply is deleted later, not at once, because this runs inside its own signal and
    // readReply() still reads from it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(readReply(*reply));
    });
}

TokenReply TokenEndpoint::postAndWait(const QUrl &url, QUrlQuery form)
{
    TokenReply result;
    QEventLoop loop;
    // The callback writes to locals by reference, so this frame has to stay until it has run;
    // exec() holds it there.
    post(url, std::move(form), [&](TokenReply reply) {
        result = std::move(reply);
        loop.quit();
    });
    loop.exec();
    return result;
}

QUrlQuery TokenEndpoint::clientForm() const
{
    QUrlQuery form;
    form.addQueryItem(u"client_id"_s, m_provider.clientId);
    // A public client has no secret, so the field is left out instead of being sent empty.
    if (!m_provider.clientSecret.isEmpty())
        form.addQueryItem(u"client_secret"_s, m_provider.clientSecret);
    return form;
}

// The redirect address must be the one the authorization request named, and the verifier the one
// whose challenge went with it; otherwise the provider refuses the code.
QUrlQuery TokenEndpoint::codeForm(const QString &code, const QString &redirectUri, const QString &verifier) const
{
    QUrlQuery form = clientForm();
    form.addQueryItem(u"grant_type"_s, u"authorization_code"_s);
    form.addQueryItem(u"code"_s, code);
    form.addQueryItem(u"redirect_uri"_s, redirectUri);
    form.addQueryItem(u"code_verifier"_s, verifier);
    return form;
}

QUrlQuery TokenEndpoint::refreshForm(const QString &refreshToken) const
{
    QUrlQuery form = clientForm();
    form.addQueryItem(u"grant_type"_s, u"refresh_token"_s);
    form.addQueryItem(u"refresh_token"_s, refreshToken);
    return form;
}

QUrlQuery TokenEndpoint::deviceCodeForm() const
{
    QUrlQuery form = clientForm();
    form.addQueryItem(u"scope"_s, m_provider.scopes.join(u' '));
    return form;
}

// The same form is posted again for each poll. It names no scopes, since those were fixed when
// deviceCodeForm() asked for the code.
QUrlQuery TokenEndpoint::devicePollForm(const QString &deviceCode) const
{
    QUrlQuery form = clientForm();
    form.addQueryItem(u"grant_type"_s, u"urn:ietf:params:oauth:grant-type:device_code"_s);
    form.addQueryItem(u"device_code"_s, deviceCode);
    return form;
}

}   // namespace host::signin

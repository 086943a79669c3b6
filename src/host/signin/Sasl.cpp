#include "Sasl.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace host::signin {

QByteArray xoauth2InitialResponse(const QString &user, const QString &accessToken)
{
    return "user=" + user.toUtf8() + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01";
}

QByteArray oauthBearerInitialResponse(const QString &user, const QString &host, int port, const QString &accessToken)
{
    // The GS2 header names the user ("a="); "," and "=" in it are escaped as RFC 5801 says.
    QByteArray escaped = user.toUtf8();
    escaped.replace("=", "=3D").replace(",", "=2C");
    QByteArray response = "n,a=" + escaped + ",\x01";
    if (!host.isEmpty())
        response += "host=" + host.toUtf8() + "\x01" + "port=" + QByteArray::number(port) + "\x01";
    return response + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01";
}

QByteArray xoauth2ErrorAcknowledgement()
{
    return {};
}

QByteArray oauthBearerErrorAcknowledgement()
{
    return QByteArray(1, '\x01');
}

bool SaslOAuthError::tokenRefused() const
{
    // Google answers "400" or "401", Microsoft and RFC 7628 servers "invalid_token"; a missing
    // scope ("insufficient_scope") is not mended by a new token of the same grant.
    return valid && status != u"insufficient_scope"_s;
}

SaslOAuthError parseSaslOAuthError(const QByteArray &base64Challenge)
{
    SaslOAuthError error;
    const auto decoded = QByteArray::fromBase64Encoding(base64Challenge.trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return error;
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(*decoded, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return error;
    const QJsonObject object = json.object();
    const QJsonValue status = object.value(u"status"_s);
    error.status = status.isDouble() ? QString::number(status.toInt()) : status.toString();
    error.scope = object.value(u"scope"_s).toString();
    error.schemes = object.value(u"schemes"_s).toString();
    error.valid = !error.status.isEmpty();
    return error;
}

}   // namespace host::signin

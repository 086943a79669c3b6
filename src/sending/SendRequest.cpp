/*
 * Turns a send request into JSON and back, lists its addresses and completes its unsubscribe
 * settings. toJson() and fromJson() must agree on every key and mode name, so a change to one
 * needs the same change in the other. Reading reports no errors: a missing or mistyped value falls
 * back to a default.
 */
#include "SendRequest.h"

#include "inbox/UnsubscribeToken.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace sending {
namespace {

QString modeName(SendRequest::Mode mode)
{
    switch (mode) {
    case SendRequest::Mode::Separately: return u"separately"_s;
    case SendRequest::Mode::Merged: return u"merged"_s;
    case SendRequest::Mode::BccPacks: return u"bcc"_s;
    }
    return {};
}

}   // namespace

QJsonObject SendRequest::toJson() const
{
    QJsonArray rows;
    for (const QStringList &row : list.rows)
        rows.append(QJsonArray::fromStringList(row));
    QJsonObject object{{u"mode"_s, modeName(mode)}, {u"rows"_s, rows},
                       {u"packSize"_s, packSize},   {u"ownAddress"_s, ownAddress},
                       {u"html"_s, isHTML},         {u"headers"_s, QJsonArray::fromStringList(list.headers)}};
    // Empty extras are left out; fromJson() reads a missing key as an empty string, so the result
    // is the same.
    const QList<std::pair<QString, QString>> named{{u"attachField"_s, extras.attachField},
                                                   {u"attachPattern"_s, extras.attachPattern},
                                                   {u"ccField"_s, extras.ccField},
                                                   {u"folder"_s, extras.folder}};
    for (const auto &[key, value] : named) {
        if (!value.isEmpty())
            object.insert(key, value);
    }
    // The key is raw bytes, which a JSON string cannot hold as they are, hence Base64.
    object.insert(u"unsubscribe"_s,
                  QJsonObject{{u"on"_s, unsubscribe.on},
                              {u"address"_s, unsubscribe.address},
                              {u"page"_s, unsubscribe.page},
                              {u"key"_s, QString::fromLatin1(unsubscribe.key.toBase64())}});
    return object;
}

SendRequest SendRequest::fromJson(const QJsonObject &object)
{
    SendRequest request;
    const QString mode = object.value(u"mode"_s).toString();
    // A missing or unknown mode is read as Separately.
    request.mode = mode == u"merged"_s ? Mode::Merged : mode == u"bcc"_s ? Mode::BccPacks : Mode::Separately;
    request.packSize = object.value(u"packSize"_s).toInt();
    request.ownAddress = object.value(u"ownAddress"_s).toString();
    request.isHTML = object.value(u"html"_s).toBool();
    const QJsonObject out = object.value(u"unsubscribe"_s).toObject();
    // Missing counts as on, unlike "html" above, which is false when missing.
    request.unsubscribe.on = out.value(u"on"_s).toBool(true);
    request.unsubscribe.address = out.value(u"address"_s).toString();
    request.unsubscribe.page = out.value(u"page"_s).toString();
    request.unsubscribe.key = QByteArray::fromBase64(out.value(u"key"_s).toString().toLatin1());
    // Filled by position, so the order must follow the fields of RowExtras. All four are strings,
    // and the compiler would not notice a swap.
    request.extras = {object.value(u"attachField"_s).toString(), object.value(u"attachPattern"_s).toString(),
                      object.value(u"ccField"_s).toString(), object.value(u"folder"_s).toString()};
    for (const auto &header : object.value(u"headers"_s).toArray())
        request.list.headers.append(header.toString());
    for (const auto &row : object.value(u"rows"_s).toArray()) {
        QStringList values;
        for (const auto &value : row.toArray())
            values.append(value.toString());
        request.list.rows.append(values);
    }
    return request;
}

QStringList SendRequest::addresses() const
{
    QStringList addresses;
    addresses.reserve(list.rows.size());
    for (const QStringList &row : list.rows)
        addresses.append(row.value(0));
    return addresses;
}

void prepareUnsubscribe(SendRequest &request, const QString &senderAddress)
{
    // Each call replaces the key with a new one. An address already set wins over the sender's; if
    // both are empty, the offer is switched off. It is never switched on here.
    request.unsubscribe.key = inbox::UnsubscribeToken::newKey();
    if (request.unsubscribe.address.isEmpty())
        request.unsubscribe.address = senderAddress;
    if (request.unsubscribe.address.isEmpty())
        request.unsubscribe.on = false;
}

}   // namespace sending

#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace inbox {

// The ways out that a copy offers its recipient: the List-Unsubscribe header (RFC 2369) with
// a mailto address whose subject carries the row's token, and, when the user gives the address
// of an unsubscribe page, that page's https link too with List-Unsubscribe-Post for one-click
// unsubscribe (RFC 8058).
class ListUnsubscribe
{
public:
    // A field's value for the row, or nothing when the list has no such column.
    using FieldValue = std::function<std::optional<QString>(const QString &field)>;

    struct Headers {
        QString listUnsubscribe;
        QString listUnsubscribePost;   // empty: no one-click link, so no such header
    };

    // mailtoAddress: where requests go (the sender's address unless the user chose another).
    // pageTemplate: empty, or an https address in which "{token}" is the row's token and every
    // "#Field#" the row's value (percent-encoded).
    ListUnsubscribe(QString mailtoAddress, QString pageTemplate);

    // What is wrong with the settings, for the user; nothing when they can be used.
    std::optional<QString> problem() const;

    Headers headers(const QString &token, const FieldValue &fieldValue) const;
    // What a body's unsubscribe placeholder becomes: the page when there is one, else the
    // mailto address.
    QString link(const QString &token, const FieldValue &fieldValue) const;
    // The subject of an unsubscribe request by mail.
    static QString requestSubject(const QString &token);

private:
    QString mailtoUrl(const QString &token) const;
    QString pageUrl(const QString &token, const FieldValue &fieldValue) const;

    QString m_mailto;
    QString m_page;
};

}   // namespace inbox

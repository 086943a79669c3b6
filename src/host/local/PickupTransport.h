#pragma once

#include "host/local/Transport.h"

namespace host::local {

// Writes each message into a folder instead of sending it: "<id>.eml" holds the message
// bytes, "<id>.rcpt" its envelope ("From: <sender>", then "To: <recipient>" lines, LF ends).
// The .rcpt file appears first, so a reader never finds an .eml without its envelope.
// Ids sort by the time of submission; an accepted message's reply holds its id.
class PickupTransport final : public Transport
{
public:
    explicit PickupTransport(QString folder);

    [[nodiscard]] SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) override;

    const QString &folder() const { return m_folder; }

private:
    QString newId() const;

    QString m_folder;
};

}   // namespace host::local

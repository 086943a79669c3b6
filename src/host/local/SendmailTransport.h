#pragma once

#include "host/local/Transport.h"

namespace host::local {

// Hands each message to the local mail system: runs "<sendmail> -i -f <sender> -- <recipients>"
// (no shell) and writes the message to its standard input.
class SendmailTransport final : public Transport
{
public:
    explicit SendmailTransport(TransportSettings settings);

    [[nodiscard]] SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) override;

private:
    TransportSettings m_settings;
};

}   // namespace host::local

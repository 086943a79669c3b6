#pragma once

#include "host/local/Transport.h"

#include <memory>
#include <optional>

namespace host::local {

// Whether a host name or address is this machine (127.0.0.0/8, ::1, "localhost"). Only there
// may mail go in clear when the server offers no STARTTLS; anywhere else TLS is required.
bool isLoopbackHost(const QString &host);

// Sends every message as one SMTP transaction through libcurl (smtp:// with STARTTLS,
// smtps:// with TLS from the start). Owns one curl handle, so the connection stays open
// between submissions until closeConnection(), destruction, or 60 s without use.
class SmtpTransport final : public Transport
{
public:
    // settings.url: "smtp://host[:port]" or "smtps://host[:port]"; throws mm::Error otherwise.
    explicit SmtpTransport(TransportSettings settings);
    ~SmtpTransport() override;

    [[nodiscard]] SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) override;
    void closeConnection() override;

    // Connections the last submit opened: 1 when it connected, 0 when it used the open one.
    long lastNewConnections() const { return m_lastNewConnections; }

private:
    struct Connection;

    Connection &connection();

    TransportSettings m_settings;
    QByteArray m_curlUrl;
    bool m_tlsRequired = true;
    std::optional<QString> m_password;   // asked once, kept in memory only
    std::unique_ptr<Connection> m_connection;   // null while no handle exists
    long m_lastNewConnections = 0;
};

} // namespace host::local

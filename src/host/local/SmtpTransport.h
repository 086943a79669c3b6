#pragma once

#include "host/local/Transport.h"

#include <QDeadlineTimer>

#include <memory>
#include <optional>

namespace host::local {

// Whether a host name or address is this machine (127.0.0.0/8, ::1, "localhost"). Only there
// may mail go in clear when the server offers no STARTTLS; anywhere else TLS is required.
bool isLoopbackHost(const QString &host);

// An SMTP client (smtp:// with STARTTLS, smtps:// with TLS from the start) that keeps its
// connection open between submissions until closeConnection(), destruction, or 60 s without
// use. Where the server offers PIPELINING, MAIL, every RCPT and DATA go out in one write and
// their replies are read together, and the commands of the message announced by expectNext()
// go out in the same write as the end of the data before: a message costs one round trip
// instead of four plus one per recipient. Blocking: meant for a delivery thread, never a
// window thread.
class SmtpTransport final : public Transport
{
public:
    // settings.url: "smtp://host[:port]" or "smtps://host[:port]"; throws mm::Error otherwise.
    explicit SmtpTransport(TransportSettings settings);
    ~SmtpTransport() override;

    [[nodiscard]] SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) override;
    void expectNext(const Envelope &next) override;
    void closeConnection() override;

    // Connections the last submit opened: 1 when it connected, 0 when it used the open one.
    long lastNewConnections() const { return m_lastNewConnections; }
    // Whether the open connection pipelines its commands.
    bool pipelining() const;

private:
    struct Connection;

    // The commands of one transaction on the open connection.
    struct Plan {
        QByteArray mail;
        QList<QByteArray> rcpts;
        QStringList recipients;          // those the server may be asked for
        QList<RecipientReply> refused;   // internationalised, and the server offers no SMTPUTF8
        bool senderRefused = false;
        QString noUtf8;

        QByteArray group() const;   // MAIL, RCPT..., DATA
        bool sendable() const;
    };

    Plan plan(const Envelope &envelope) const;

    // Connects, greets, starts TLS and logs in as the settings say; a failure is the result.
    std::optional<SubmitResult> connect();
    SubmitResult transaction(const Envelope &envelope, const QByteArray &wireMessage);

    TransportSettings m_settings;
    QString m_host;
    quint16 m_port = 25;
    bool m_implicitTls = false;
    bool m_tlsRequired = true;
    std::optional<QString> m_password;          // asked once, kept in memory only
    std::unique_ptr<Connection> m_connection;   // null while not connected
    std::optional<Envelope> m_next;             // announced by expectNext() for the next submit
    long m_lastNewConnections = 0;
};

}   // namespace host::local

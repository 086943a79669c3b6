#pragma once

#include "host/local/SmtpSasl.h"
#include "host/local/Transport.h"

#include <memory>
#include <optional>

namespace host::local {

// Whether a host name or address is this machine (127.0.0.0/8, ::1, "localhost"). Only there
// may mail go in clear when the server offers no STARTTLS; anywhere else TLS is required.
bool isLoopbackHost(const QString &host);

// One line of an SMTP reply, without its CR LF: its code, whether it ends the reply, its text.
struct SmtpReplyLine {
    int code = 0;
    bool last = true;
    QByteArray text;
};
// Nullopt for a line that is not an SMTP reply line (no code from 200 to 599, no ' ' or '-').
std::optional<SmtpReplyLine> parseSmtpReplyLine(QByteArrayView line);

// What a server offers in its EHLO reply.
struct SmtpExtensions {
    bool pipelining = false;
    bool smtpUtf8 = false;
    bool eightBitMime = false;
    bool startTls = false;
    std::optional<qint64> size;   // offered; 0: without a limit
    QStringList authMechanisms;   // upper case, from "AUTH ..." and the older "AUTH=..."

    // From the lines of the reply after the first, without their codes.
    static SmtpExtensions of(const QStringList &lines);
};

// The name the client gives in EHLO: the machine's fully qualified name when it has one, else
// the address literal of the connection's own end ("[192.0.2.1]", "[IPv6:2001:db8::1]").
QByteArray ehloName(const QString &machineName, const QString &localDomain, const QString &localAddress);

// What a server said it offers in its EHLO reply, for "Test the connection".
struct ServerOffer {
    bool tls = false;   // the session runs over TLS (from the start, or after STARTTLS)
    bool pipelining = false;
    bool smtpUtf8 = false;
    bool eightBitMime = false;
    std::optional<qint64> size;   // offered; 0: without a limit
    QStringList authMechanisms;
};

// The outcome of connecting and signing in without sending.
struct AccountCheck {
    std::optional<ServerOffer> offer;   // nullopt: no EHLO reply was read
    SubmitResult result;                // Accepted: connected and, with a user name, signed in
};

// An SMTP client (smtp:// with STARTTLS, smtps:// with TLS from the start) that keeps its
// connection open between submissions until closeConnection(), destruction, or the idle
// time-out. Where the server offers PIPELINING, MAIL, every RCPT and DATA go out in one write
// and their replies are read together, and the commands of the message announced by
// expectNext() go out in the same write as the end of the data before: a message costs one
// round trip instead of four plus one per recipient. Each phase waits as long as the
// settings' time-outs say, on the settings' clock. Blocking: meant for a delivery thread,
// never a window thread.
class SmtpTransport final : public Transport
{
public:
    // settings.url: "smtp://host[:port]" or "smtps://host[:port]"; throws mm::Error otherwise.
    explicit SmtpTransport(TransportSettings settings);
    ~SmtpTransport() override;

    [[nodiscard]] SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) override;
    void expectNext(const Envelope &next, const QByteArray &wireMessage) override;
    void closeConnection() override;
    void closeIfIdle() override;

    // Connects, starts TLS and signs in as for a message, sends nothing and closes: what the
    // server offers and whether the sign-in works.
    AccountCheck checkAccount();

    // Connections the last submit opened: 1 when it connected, 0 when it used the open one.
    long lastNewConnections() const { return m_lastNewConnections; }
    // Whether the open connection pipelines its commands.
    bool pipelining() const;

private:
    struct Connection;

    // A message as it goes to the open connection's server: 7-bit when the server takes no
    // 8-bit data, and what MAIL FROM declares about it.
    struct Outgoing {
        QByteArray wire;   // as handed to submit()
        QByteArray data;   // as sent after DATA, before dot-stuffing
        bool eightBit = false;
    };

    // The commands of one transaction on the open connection.
    struct Plan {
        QByteArray mail;
        QList<QByteArray> rcpts;
        QStringList recipients;          // those the server may be asked for
        QList<RecipientReply> refused;   // internationalised, and the server offers no SMTPUTF8
        QString refusal;                 // the whole message is refused before sending: why

        QByteArray group() const;   // MAIL, RCPT..., DATA
        bool sendable() const { return refusal.isEmpty() && !recipients.isEmpty(); }
    };

    Outgoing outgoing(const QByteArray &wireMessage) const;
    Plan plan(const Envelope &envelope, const Outgoing &message) const;

    // Connects, greets, starts TLS and logs in as the settings say; a failure is the result.
    std::optional<SubmitResult> connect();
    std::optional<SubmitResult> greet(Connection &link);
    std::optional<SubmitResult> logIn(Connection &link);
    // One AUTH exchange; tokenRefused: a token mechanism's token was refused (a new one may pass).
    struct Authentication {
        std::optional<SubmitResult> failure;
        bool tokenRefused = false;
    };
    Authentication authenticate(Connection &link, const SaslCredentials &credentials);
    SubmitResult transaction(const Envelope &envelope, const QByteArray &wireMessage);

    TransportSettings m_settings;
    std::shared_ptr<const TimeoutClock> m_clock;
    QString m_host;
    quint16 m_port = 25;
    bool m_implicitTls = false;
    bool m_tlsRequired = true;
    std::optional<QString> m_password;                       // asked once, kept in memory only
    std::unique_ptr<Connection> m_connection;                // null while not connected
    std::optional<std::pair<Envelope, QByteArray>> m_next;   // announced by expectNext() for the next submit
    std::optional<ServerOffer> m_offer;                      // what the last EHLO reply offered
    long m_lastNewConnections = 0;
};

}   // namespace host::local

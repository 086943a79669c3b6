#pragma once

#include "host/Delivery.h"
#include "host/local/Clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace host::signin {
class AccessTokens;
}

namespace host::local {

class ServerSizes;

// Who a message is sent by and to, as the transport tells the server (MAIL FROM / RCPT TO).
struct Envelope {
    QString sender;
    QStringList recipients;

    friend bool operator==(const Envelope &, const Envelope &) = default;
};

using host::RecipientReply;

struct SubmitResult {
    enum class Status {
        Accepted,                // the server took the message for every recipient not listed below
        TransientFailure,        // nothing was taken: 4xx, no connection, time-out before the end of the data
        PermanentFailure,        // 5xx for the message: it will never be accepted as it is
        InDoubt,                 // the end of the data was sent and no reply was read: it may have been taken
        AuthenticationFailure,   // the account's login was refused (535, 530): no message is at fault
        Untrusted,               // the server could not be verified (its certificate, no STARTTLS): no
                                 // message is at fault, and only the user can settle it
    };
    SubmitResult() = default;
    SubmitResult(Status status, QString reply) : status(status), reply(std::move(reply)) {}

    Status status = Status::Accepted;
    QString reply;         // the server's reply or what went wrong, for the user
    QString fingerprint;   // Untrusted: the SHA-256 fingerprint of the server's certificate, if it sent one

    // Per recipient, whatever the status: refused for good (5xx on RCPT) and refused for now
    // (4xx on RCPT, 452 "too many recipients" among them); the others were taken or not
    // depending on the status.
    QList<RecipientReply> refused;
    QList<RecipientReply> deferred;

    bool accepted() const { return status == Status::Accepted; }
};

// Hands finished messages to the outside world. One instance is used by one thread at a time.
class Transport
{
public:
    virtual ~Transport() = default;
    // wireMessage: the message exactly as it is transmitted (CR LF line ends, no Bcc header).
    [[nodiscard]] virtual SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) = 0;
    // Announces the message that will follow the next submit, so a transport that can may open
    // its transaction in the same write as the end of that one.
    virtual void expectNext(const Envelope &next, const QByteArray &wireMessage)
    {
        Q_UNUSED(next);
        Q_UNUSED(wireMessage);
    }
    // Ends a connection kept open between submissions, if any.
    virtual void closeConnection() {}
    // Called while there is nothing to send: ends a kept connection unused for too long.
    virtual void closeIfIdle() {}
};

// How long a transport waits in each phase of a transfer, in seconds. The SMTP defaults are
// the minimums RFC 5321 recommends; a wait on data being written counts from the last
// progress, so a slow but moving upload never times out.
struct TransportTimeouts {
    int connect = 30;      // the connection and the TLS handshake (sendmail: the program's start)
    int greeting = 300;    // the server's 220 greeting
    int command = 300;     // the reply to EHLO, STARTTLS, AUTH, MAIL, RCPT and RSET
    int dataStart = 120;   // the 354 that answers DATA
    int dataBlock = 180;   // writing the message: this long without any progress
    int finalDot = 600;    // the reply to the end of the message (sendmail: its exit)
    int idle = 60;         // an unused connection is closed with QUIT after this long

    // Every phase the same length (tests).
    static TransportTimeouts uniform(int seconds)
    {
        return {seconds, seconds, seconds, seconds, seconds, seconds, seconds};
    }
};

// How the host sends mail; read from the host settings.
struct TransportSettings {
    // "smtp://host:port", "smtps://host:port", "sendmail" or "pickup:<folder>".
    QString url;
    QString userName;                    // SMTP AUTH user; empty: no AUTH
    std::function<QString()> password;   // asked for only when AUTH is used; may be called on any thread
    // Not null: the account signs in with OAuth 2.0 (XOAUTH2 / OAUTHBEARER) with these tokens,
    // shared by every connection, instead of the password.
    std::shared_ptr<host::signin::AccessTokens> accessTokens;
    QString trustedCertificates;   // a PEM file or a folder of them, trusted besides the system's
    QString pinnedCertificate;     // SHA-256 fingerprint (hex) of a server certificate trusted as it is
    QString sendmailPath = QStringLiteral("/usr/sbin/sendmail");
    TransportTimeouts timeouts;
    std::shared_ptr<const TimeoutClock> clock;   // for the time-outs; null: the steady clock
    // Where the SMTP client records the server's SIZE from each connection's EHLO; null: nowhere.
    std::shared_ptr<ServerSizes> serverSizes;
};

// The transport the settings name; throws mm::Error for a setting that names none.
std::unique_ptr<Transport> makeTransport(const TransportSettings &settings);

}   // namespace host::local

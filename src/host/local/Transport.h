#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace host::local {

// Who a message is sent by and to, as the transport tells the server (MAIL FROM / RCPT TO).
struct Envelope {
    QString sender;
    QStringList recipients;
};

struct SubmitResult {
    enum class Status {
        Accepted,
        TransientFailure,   // 4xx, no connection, time-out: try again later
        PermanentFailure,   // 5xx: the message will never be accepted as it is
    };
    Status status = Status::Accepted;
    QString reply;   // the server's reply or what went wrong, for the user

    bool accepted() const { return status == Status::Accepted; }
};

// Hands finished messages to the outside world.
class Transport
{
public:
    virtual ~Transport() = default;
    // wireMessage: the message exactly as it is transmitted (CR LF line ends, no Bcc header).
    [[nodiscard]] virtual SubmitResult submit(const Envelope &envelope, const QByteArray &wireMessage) = 0;
    // Ends a connection kept open between submissions, if any.
    virtual void closeConnection() {}
};

// How the host sends mail; read from the host settings.
struct TransportSettings {
    // "smtp://host:port", "smtps://host:port", "sendmail" or "pickup:<folder>".
    QString url;
    QString userName;                          // SMTP AUTH user; empty: no AUTH
    std::function<QString()> password;         // asked for only when AUTH is used
    QString caFile;                            // extra trusted certificates (tests)
    QString sendmailPath = QStringLiteral("/usr/sbin/sendmail");
    int connectTimeoutSeconds = 30;
    int transferTimeoutSeconds = 120;
};

// The transport the settings name; throws mm::Error for a setting that names none.
std::unique_ptr<Transport> makeTransport(const TransportSettings &settings);

} // namespace host::local

#include "SmtpTransport.h"

#include "EnvelopeCheck.h"
#include "host/Error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSysInfo>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

// An idle connection older than this is closed instead of reused: servers drop idle
// clients after a while, and a reused dead connection would cost a failed transaction.
constexpr qint64 maxIdleMilliseconds = qint64{60} * 1000;

using Status = SubmitResult::Status;

QString badUrlMessage(const QString &url)
{
    return u"\"%1\" is not a transport setting: an SMTP server is named as smtp://host:port or "
           "smtps://host:port."_s.arg(url);
}

bool isAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The message as DATA carries it: a dot doubled at the start of a line, CR LF at the end.
QByteArray dotStuffed(const QByteArray &wire)
{
    QByteArray out;
    out.reserve(wire.size() + wire.size() / 64 + 8);
    // Copied in runs from one dot at a line start to the next: large attachments cost no
    // per-byte work.
    if (wire.startsWith('.'))
        out.append('.');
    qsizetype from = 0;
    for (qsizetype dot = wire.indexOf("\n."); dot >= 0; dot = wire.indexOf("\n.", dot + 1)) {
        out.append(wire.constData() + from, dot + 1 - from);
        out.append('.');
        from = dot + 1;
    }
    out.append(wire.constData() + from, wire.size() - from);
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
    return out;
}

// One reply of the server: its code and its lines joined.
struct Reply {
    int code = 0;
    QString text;
    QStringList lines;   // without the code, for EHLO keywords

    bool positive() const { return code >= 200 && code < 400; }
    bool permanent() const { return code >= 500; }
};

Status statusOf(const Reply &reply)
{
    if (reply.code == 530 || reply.code == 535 || reply.code == 534 || reply.code == 538)
        return Status::AuthenticationFailure;
    return reply.permanent() ? Status::PermanentFailure : Status::TransientFailure;
}

SubmitResult failure(Status status, QString reply)
{
    SubmitResult result;
    result.status = status;
    result.reply = std::move(reply);
    return result;
}

}   // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toUtf8();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// The socket and what the server said it can do. Reads and writes block with a time-out;
// a failed one leaves the reason in `problem` and the connection unusable.
struct SmtpTransport::Connection {
    QSslSocket socket;
    int timeoutMs = 0;
    QString where;   // "host port", for messages
    QString problem;
    bool pipelining = false;
    bool smtpUtf8 = false;
    bool startTls = false;
    QStringList authMechanisms;
    QElapsedTimer idle;
    std::optional<Envelope> opened;   // the transaction whose commands went out behind the last message

    bool usable() const { return problem.isEmpty() && socket.state() == QAbstractSocket::ConnectedState; }

    bool fail(const QString &why)
    {
        if (problem.isEmpty())
            problem = why;
        return false;
    }

    QString socketProblem(bool timedOut)
    {
        if (timedOut)
            return u"Connection timeout: %1 sent nothing for %2 s"_s.arg(where).arg(timeoutMs / 1000);
        if (socket.error() == QAbstractSocket::RemoteHostClosedError
            || socket.state() != QAbstractSocket::ConnectedState)
            return u"The connection to %1 was closed by the server"_s.arg(where);
        return u"The connection to %1 failed: %2"_s.arg(where, socket.errorString());
    }

    bool send(const QByteArray &bytes)
    {
        if (!usable())
            return fail(socketProblem(false));
        socket.write(bytes);
        QDeadlineTimer deadline(timeoutMs);
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 0))))
                return fail(socketProblem(socket.error() == QAbstractSocket::SocketTimeoutError));
        }
        return true;
    }

    // The next reply; nullopt when the connection broke or the server said nothing in time.
    std::optional<Reply> read()
    {
        Reply reply;
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (!socket.canReadLine()) {
                if (socket.state() != QAbstractSocket::ConnectedState) {
                    fail(socketProblem(false));
                    return std::nullopt;
                }
                if (!socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0)))
                    && !socket.canReadLine()) {
                    fail(socketProblem(deadline.hasExpired() || socket.error() == QAbstractSocket::SocketTimeoutError));
                    return std::nullopt;
                }
            }
            const QByteArray line = socket.readLine().trimmed();
            bool numeric = false;
            const int code = line.left(3).toInt(&numeric);
            if (line.size() < 3 || !numeric) {
                fail(u"%1 answered something that is not SMTP: %2"_s.arg(where, QString::fromUtf8(line.left(200))));
                return std::nullopt;
            }
            reply.code = code;
            reply.lines.append(QString::fromUtf8(line.mid(4)));
            reply.text += (reply.text.isEmpty() ? QString() : u" "_s) + QString::fromUtf8(line);
            if (line.size() == 3 || line.at(3) != '-')
                return reply;
        }
    }

    std::optional<Reply> command(const QByteArray &line)
    {
        if (!send(line + "\r\n"))
            return std::nullopt;
        return read();
    }

    // Whether the server has spoken or hung up since the last reply (a stale kept connection).
    bool quietAndOpen()
    {
        if (!usable())
            return false;
        socket.waitForReadyRead(0);
        return socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState;
    }

    void takeExtensions(const Reply &ehlo)
    {
        pipelining = smtpUtf8 = startTls = false;
        authMechanisms.clear();
        for (const QString &line : ehlo.lines.mid(1)) {
            const QStringList words = line.toUpper().split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            if (words[0] == u"PIPELINING"_s)
                pipelining = true;
            else if (words[0] == u"SMTPUTF8"_s)
                smtpUtf8 = true;
            else if (words[0] == u"STARTTLS"_s)
                startTls = true;
            else if (words[0] == u"AUTH"_s)
                authMechanisms = words.mid(1);
        }
    }

    ~Connection()
    {
        if (usable() && !opened) {   // a polite end; the answer is not awaited (in DATA it would be data)
            socket.write("QUIT\r\n");
            socket.waitForBytesWritten(100);
        }
        socket.abort();
    }
};

SmtpTransport::SmtpTransport(TransportSettings settings) : m_settings(std::move(settings))
{
    const QUrl url(m_settings.url, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const bool pathIsEmpty = url.path().isEmpty() || url.path() == u"/"_s;
    if (!url.isValid() || (scheme != u"smtp"_s && scheme != u"smtps"_s) || url.host().isEmpty()
        || !url.userInfo().isEmpty() || !pathIsEmpty || url.hasQuery() || url.hasFragment())
        throw mm::Error(badUrlMessage(m_settings.url));
    m_host = url.host();
    m_implicitTls = scheme == u"smtps"_s;
    m_port = quint16(url.port(m_implicitTls ? 465 : 25));
    m_tlsRequired = !isLoopbackHost(m_host);
    if (m_implicitTls && !QSslSocket::supportsSsl())
        throw mm::Error(u"TLS is not available on this machine (no TLS library for Qt)."_s);
}

SmtpTransport::~SmtpTransport() = default;

void SmtpTransport::closeConnection()
{
    m_connection.reset();
}

bool SmtpTransport::pipelining() const
{
    return m_connection && m_connection->pipelining;
}

std::optional<SubmitResult> SmtpTransport::connect()
{
    auto link = std::make_unique<Connection>();
    link->where = u"%1 port %2"_s.arg(m_host).arg(m_port);
    link->timeoutMs = m_settings.connectTimeoutSeconds * 1000;
    QSslSocket &socket = link->socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_settings.caFile.isEmpty())
        tls.addCaCertificates(m_settings.caFile);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(tls);

    const auto tlsProblem = [&] {
        QStringList errors;
        for (const QSslError &error : socket.sslHandshakeErrors())
            errors.append(error.errorString());
        return failure(Status::TransientFailure,
                       u"TLS with %1 failed: %2"_s.arg(link->where,
                                                       errors.isEmpty() ? socket.errorString() : errors.join(u"; "_s)));
    };

    if (m_implicitTls) {
        socket.connectToHostEncrypted(m_host, m_port);
        if (!socket.waitForEncrypted(link->timeoutMs))
            return socket.state() == QAbstractSocket::ConnectedState || !socket.sslHandshakeErrors().isEmpty()
                ? tlsProblem()
                : failure(Status::TransientFailure,
                          u"Failed to connect to %1: %2"_s.arg(link->where, socket.errorString()));
    } else {
        socket.connectToHost(m_host, m_port);
        if (!socket.waitForConnected(link->timeoutMs))
            return failure(Status::TransientFailure,
                           u"Failed to connect to %1: %2"_s.arg(link->where, socket.errorString()));
    }

    // Commands and the end of the data are small writes that must not wait for the
    // acknowledgement of the previous one (Nagle's algorithm against delayed ACKs: 40 ms each).
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto broken = [&] { return failure(Status::TransientFailure, link->problem); };
    const auto greet = [&]() -> std::optional<SubmitResult> {
        const QByteArray hostName = QSysInfo::machineHostName().toUtf8();
        auto ehlo = link->command("EHLO " + (hostName.isEmpty() ? QByteArray("localhost") : hostName));
        if (!ehlo)
            return broken();
        if (!ehlo->positive())
            return failure(Status::TransientFailure, u"%1 did not take EHLO: %2"_s.arg(link->where, ehlo->text));
        link->takeExtensions(*ehlo);
        return std::nullopt;
    };

    const auto greeting = link->read();
    if (!greeting)
        return broken();
    if (!greeting->positive())
        return failure(Status::TransientFailure, u"%1 refused the connection: %2"_s.arg(link->where, greeting->text));
    if (auto failed = greet())
        return failed;

    if (!m_implicitTls && (link->startTls || m_tlsRequired)) {
        if (!link->startTls) {
            return failure(Status::TransientFailure,
                           u"%1 offers no STARTTLS, and mail to a server on another machine is only sent "
                           "encrypted."_s.arg(link->where));
        }
        const auto ready = link->command("STARTTLS");
        if (!ready)
            return broken();
        if (ready->code != 220)
            return failure(Status::TransientFailure, u"%1 did not start TLS: %2"_s.arg(link->where, ready->text));
        socket.startClientEncryption();
        if (!socket.waitForEncrypted(link->timeoutMs))
            return tlsProblem();
        if (auto failed = greet())
            return failed;
    }

    if (!m_settings.userName.isEmpty()) {
        if (!m_password)
            m_password = m_settings.password ? m_settings.password() : QString();
        const QByteArray user = m_settings.userName.toUtf8();
        const QByteArray password = m_password->toUtf8();
        std::optional<Reply> answer;
        if (link->authMechanisms.contains(u"PLAIN"_s)) {
            answer = link->command("AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + password).toBase64());
        } else if (link->authMechanisms.contains(u"LOGIN"_s)) {
            answer = link->command("AUTH LOGIN");
            if (answer && answer->code == 334)
                answer = link->command(user.toBase64());
            if (answer && answer->code == 334)
                answer = link->command(password.toBase64());
        } else {
            return failure(Status::AuthenticationFailure,
                           u"%1 offers no login (AUTH PLAIN or LOGIN) for the user name set."_s.arg(link->where));
        }
        if (!answer)
            return broken();
        if (answer->code != 235)
            return failure(answer->code >= 400 && answer->code < 500 ? Status::TransientFailure
                                                                     : Status::AuthenticationFailure,
                           answer->text);
    }
    link->timeoutMs = m_settings.transferTimeoutSeconds * 1000;
    m_connection = std::move(link);
    m_lastNewConnections = 1;
    return std::nullopt;
}

SubmitResult SmtpTransport::submit(const Envelope &envelope, const QByteArray &wireMessage)
{
    m_lastNewConnections = 0;
    if (const QString problem = envelopeProblem(envelope); !problem.isEmpty()) {
        m_next.reset();
        return failure(Status::PermanentFailure, problem);
    }
    if (m_next && !envelopeProblem(*m_next).isEmpty())
        m_next.reset();

    // A kept connection is dropped when it idled too long or the server hung up meanwhile
    // (replies to commands sent ahead are expected, not a sign of either), and when another
    // message than the one announced comes: its transaction was opened up to DATA, and only
    // hanging up ends that without delivering an empty message.
    if (m_connection && m_connection->opened) {
        if (*m_connection->opened != envelope)
            m_connection.reset();
    } else if (m_connection && (m_connection->idle.elapsed() > maxIdleMilliseconds || !m_connection->quietAndOpen())) {
        m_connection.reset();
    }
    if (!m_connection) {
        if (auto failed = connect()) {
            m_connection.reset();
            m_next.reset();
            return *failed;
        }
    }
    SubmitResult result = transaction(envelope, wireMessage);
    m_next.reset();
    if (m_connection && !m_connection->usable())
        m_connection.reset();
    if (m_connection)
        m_connection->idle.start();
    return result;
}

SmtpTransport::Plan SmtpTransport::plan(const Envelope &envelope) const
{
    const Connection &link = *m_connection;
    Plan plan;
    const bool utf8Needed = !isAscii(envelope.sender)
        || std::any_of(envelope.recipients.begin(), envelope.recipients.end(),
                       [](const QString &r) { return !isAscii(r); });
    plan.noUtf8 = u"553 %1 does not take internationalised addresses (it offers no SMTPUTF8)"_s.arg(link.where);
    plan.senderRefused = utf8Needed && !link.smtpUtf8 && !isAscii(envelope.sender);
    for (const QString &recipient : envelope.recipients) {
        if (!link.smtpUtf8 && !isAscii(recipient))
            plan.refused.append({recipient, plan.noUtf8});
        else
            plan.recipients.append(recipient);
    }
    plan.mail = "MAIL FROM:<" + envelope.sender.toUtf8() + ">" + (utf8Needed && link.smtpUtf8 ? " SMTPUTF8" : "")
        + "\r\n";
    for (const QString &recipient : plan.recipients)
        plan.rcpts.append("RCPT TO:<" + recipient.toUtf8() + ">\r\n");
    return plan;
}

QByteArray SmtpTransport::Plan::group() const
{
    QByteArray bytes = mail;
    for (const QByteArray &rcpt : rcpts)
        bytes += rcpt;
    return bytes + "DATA\r\n";
}

bool SmtpTransport::Plan::sendable() const
{
    return !senderRefused && !recipients.isEmpty();
}

void SmtpTransport::expectNext(const Envelope &next)
{
    m_next = next;
}

SubmitResult SmtpTransport::transaction(const Envelope &envelope, const QByteArray &wireMessage)
{
    Connection &link = *m_connection;
    SubmitResult result;
    const auto broken = [&](Status status) {
        result.status = status;
        result.reply = link.problem;
        link.socket.abort();
        return result;
    };

    const Plan current = plan(envelope);
    const bool preSent = link.opened.has_value();   // submit() made sure it is this envelope's
    link.opened.reset();
    if (current.senderRefused)
        return failure(Status::PermanentFailure, current.noUtf8);
    result.refused = current.refused;
    if (current.recipients.isEmpty()) {
        result.status = Status::PermanentFailure;
        result.reply = current.noUtf8;
        return result;
    }
    const QStringList &recipients = current.recipients;

    // MAIL, RCPT and DATA: in one write when pipelining (possibly sent already, behind the
    // end of the previous message), else one at a time, stopping early.
    std::optional<Reply> mailReply;
    QList<Reply> rcptReplies;
    std::optional<Reply> dataReply;
    if (link.pipelining) {
        // A 421 ends the replies: the server closes without answering the rest.
        if ((!preSent && !link.send(current.group())) || !(mailReply = link.read()))
            return broken(Status::TransientFailure);
        bool closed = mailReply->code == 421;
        for (qsizetype i = 0; i < current.rcpts.size() && !closed; ++i) {
            const auto reply = link.read();
            if (!reply)
                return broken(Status::TransientFailure);
            rcptReplies.append(*reply);
            closed = reply->code == 421;
        }
        if (!closed && !(dataReply = link.read()))
            return broken(Status::TransientFailure);
    } else {
        if (!link.send(current.mail) || !(mailReply = link.read()))
            return broken(Status::TransientFailure);
        if (mailReply->positive()) {
            for (const QByteArray &rcpt : current.rcpts) {
                const auto reply = link.send(rcpt) ? link.read() : std::nullopt;
                if (!reply)
                    return broken(Status::TransientFailure);
                rcptReplies.append(*reply);
                if (reply->code == 421)
                    break;
            }
        }
    }

    bool anyAccepted = false;
    bool closing = mailReply->code == 421;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        if (i >= rcptReplies.size()) {   // not asked: the server was closing
            result.deferred.append({recipients[i], rcptReplies.isEmpty() ? mailReply->text : rcptReplies.last().text});
            continue;
        }
        const Reply &reply = rcptReplies[i];
        closing = closing || reply.code == 421;
        if (reply.positive())
            anyAccepted = true;
        else if (reply.permanent())
            result.refused.append({recipients[i], reply.text});
        else
            result.deferred.append({recipients[i], reply.text});
    }
    if (!link.pipelining && mailReply->positive() && anyAccepted && !closing) {
        if (!link.send("DATA\r\n") || !(dataReply = link.read()))
            return broken(Status::TransientFailure);
    }

    const bool dataOpen = dataReply && dataReply->code == 354;
    const bool sending = mailReply->positive() && anyAccepted && dataOpen;
    if (!sending) {
        if (dataOpen) {   // the server wants data no recipient would get: end it empty
            if (!link.send(".\r\n") || !link.read())
                return broken(Status::TransientFailure);
        } else if (!closing && link.usable() && !link.command("RSET")) {
            link.socket.abort();
        }
        if (closing)
            link.socket.abort();
        if (!mailReply->positive()) {
            result.status = statusOf(*mailReply);
            result.reply = mailReply->text;
            result.deferred.clear();
            result.refused.clear();
        } else if (!anyAccepted) {
            result.status = result.deferred.isEmpty() ? Status::PermanentFailure : Status::TransientFailure;
            result.reply = result.deferred.isEmpty() ? result.refused.first().reply : result.deferred.first().reply;
        } else {
            result.status = dataReply ? statusOf(*dataReply) : Status::TransientFailure;
            result.reply = dataReply ? dataReply->text : link.problem;
        }
        return result;
    }

    if (!link.send(dotStuffed(wireMessage)))
        return broken(Status::TransientFailure);
    // A reply before the end of the data (a 421 or 552 sent early) or a hang-up: not taken.
    if (!link.quietAndOpen()) {
        const auto early = link.usable() ? link.read() : std::nullopt;
        link.socket.abort();
        result.status = early ? statusOf(*early) : Status::TransientFailure;
        result.reply = early ? early->text : link.socket.errorString();
        if (result.status == Status::AuthenticationFailure)
            result.status = Status::PermanentFailure;
        return result;
    }
    // The next message's commands ride behind the end of this one: one round trip a message.
    QByteArray end = ".\r\n";
    std::optional<Envelope> opened;
    if (m_next && link.pipelining) {
        if (const Plan next = plan(*m_next); next.sendable()) {
            end += next.group();
            opened = m_next;
        }
    }
    // From the final dot on, the server may have taken the message even if no reply comes.
    const auto final = link.send(end) ? link.read() : std::nullopt;
    if (!final) {
        result.status = Status::InDoubt;
        result.reply = u"No reply after the end of the message: %1"_s.arg(link.problem);
        link.socket.abort();
        return result;
    }
    link.opened = opened;
    if (final->code == 421)
        link.socket.abort();
    result.reply = final->text;
    result.status = final->positive() ? Status::Accepted
        : final->permanent()          ? Status::PermanentFailure
                                      : Status::TransientFailure;
    return result;
}

}   // namespace host::local

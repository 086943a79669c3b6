#include "SmtpTransport.h"

#include "host/signin/AccessTokens.h"

#include "EnvelopeCheck.h"
#include "MimeMessage.h"
#include "ServerSizes.h"
#include "SmtpSasl.h"
#include "host/Error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSysInfo>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace host::local {

namespace {

// A reply line longer than this is a protocol error (RFC 5321 allows 512 octets).
constexpr qsizetype maxReplyLine = 4096;
// The message goes out in pieces of this size, so a time-out counts from the last progress.
constexpr qsizetype writePiece = 64 * 1024;

using Status = SubmitResult::Status;

QString badUrlMessage(const QString &url)
{
    return u"\"%1\" is not a transport setting: an SMTP server is named as smtp://host:port or "
           "smtps://host:port."_s.arg(url);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Eight bytes at a time: a copy's large attachments are scanned once per transaction.
bool hasEightBit(const QByteArray &bytes)
{
    constexpr quint64 highBits = 0x8080808080808080ULL;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & highBits)
            return true;
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return true;
    }
    return false;
}

QStringView localPart(const QString &address)
{
    return QStringView(address).first(std::max<qsizetype>(address.lastIndexOf(u'@'), 0));
}

// The address as the envelope carries it: with an ASCII local part the domain goes in its
// ASCII form (IDNA), which every server takes; only a non-ASCII local part needs SMTPUTF8.
QByteArray envelopeAddress(const QString &address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0 || !isAscii(localPart(address)))
        return address.toUtf8();
    const QByteArray domain = QUrl::toAce(address.mid(at + 1));
    return domain.isEmpty() ? address.toUtf8() : address.left(at).toUtf8() + '@' + domain;
}

// The message as DATA carries it: a dot doubled at the start of a line, CR LF at the end.
QByteArray dotStuffed(const QByteArray &wire)
{
    QByteArray out;
    out.reserve(wire.size() + wire.size() / 64 + 8);
    // Copied in runs from one dot at a line start to the next, found by memchr: base64 has no
    // dots, so large attachments cost no per-byte work.
    const char *data = wire.constData();
    const char *end = data + wire.size();
    const char *from = data;
    for (const char *dot = data; (dot = static_cast<const char *>(std::memchr(dot, '.', size_t(end - dot)))); ++dot) {
        if (dot != data && dot[-1] != '\n')
            continue;
        out.append(from, dot - from);
        out.append('.');
        from = dot;
    }
    out.append(from, end - from);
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

// Certificates of a PEM file, or of every PEM file in a folder. Read again only when changed:
// a system's bundle takes a good part of a second, and every connection needs them.
QList<QSslCertificate> certificatesAt(const QString &path)
{
    static std::mutex mutex;
    static QHash<QString, std::pair<QDateTime, QList<QSslCertificate>>> read;
    const QFileInfo file(path);
    const std::lock_guard lock(mutex);
    auto &[changed, certificates] = read[path];
    if (changed != file.lastModified() || !changed.isValid()) {
        changed = file.lastModified();
        certificates = file.isDir() ? QSslCertificate::fromPath(QDir(path).filePath(u"*"_s), QSsl::Pem,
                                                                QSslCertificate::PatternSyntax::Wildcard)
                                    : QSslCertificate::fromPath(path);
    }
    return certificates;
}

QString fingerprint(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

bool sameFingerprint(const QString &a, const QString &b)
{
    const auto plain = [](QString text) { return text.remove(u':').trimmed().toLower(); };
    return !a.isEmpty() && plain(a) == plain(b);
}

}   // namespace

std::optional<SmtpReplyLine> parseSmtpReplyLine(QByteArrayView line)
{
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3, digit))
        return std::nullopt;
    const int code = line.first(3).toInt();
    const bool last = line.size() == 3 || line.at(3) == ' ';
    if (code < 200 || code > 599 || !(last || line.at(3) == '-'))
        return std::nullopt;
    return SmtpReplyLine{code, last, line.size() > 4 ? line.sliced(4).toByteArray() : QByteArray()};
}

SmtpExtensions SmtpExtensions::of(const QStringList &lines)
{
    SmtpExtensions offered;
    for (const QString &line : lines) {
        QStringList words = line.toUpper().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString keyword = words.takeFirst();
        if (keyword == u"PIPELINING"_s)
            offered.pipelining = true;
        else if (keyword == u"SMTPUTF8"_s)
            offered.smtpUtf8 = true;
        else if (keyword == u"8BITMIME"_s)
            offered.eightBitMime = true;
        else if (keyword == u"STARTTLS"_s)
            offered.startTls = true;
        else if (keyword == u"SIZE"_s)
            offered.size = words.isEmpty() ? 0 : std::max<qint64>(words.first().toLongLong(), 0);
        else if (keyword == u"AUTH"_s || keyword.startsWith(u"AUTH="_s)) {   // "AUTH=" by older servers
            if (keyword.size() > 5)
                words.prepend(keyword.mid(5));
            for (const QString &word : std::as_const(words)) {
                if (!offered.authMechanisms.contains(word))
                    offered.authMechanisms.append(word);
            }
        }
    }
    return offered;
}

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

QByteArray ehloName(const QString &machineName, const QString &localDomain, const QString &localAddress)
{
    const auto isDomain = [](const QByteArray &name) {
        const qsizetype dot = name.indexOf('.');
        return dot > 0 && !name.endsWith('.') && !name.endsWith(".localdomain")
            && std::all_of(name.begin(), name.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                       || c == '.';
               });
    };
    QByteArray name = QUrl::toAce(machineName);
    if (!name.contains('.') && !name.isEmpty() && !localDomain.isEmpty())
        name += '.' + QUrl::toAce(localDomain);
    if (isDomain(name))
        return name;
    const QHostAddress address(localAddress);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (!mapped)
            return "[IPv6:" + address.toString().toLatin1() + ']';
        return '[' + QHostAddress(v4).toString().toLatin1() + ']';
    }
    return '[' + (address.isNull() ? QByteArray("127.0.0.1") : address.toString().toLatin1()) + ']';
}

// The socket and what the server said it can do. Reads and writes block, each phase up to its
// own time-out on the transport's clock; a failed one leaves the reason in `problem` and the
// connection unusable.
struct SmtpTransport::Connection {
    explicit Connection(const TimeoutClock &clock) : clock(clock) {}

    QSslSocket socket;
    const TimeoutClock &clock;
    QString where;   // "host port", for messages
    QString problem;
    SmtpExtensions offered;
    qint64 lastUsed = 0;   // clock time of the last submit's end
    // The transaction whose commands went out behind the last message: its envelope and message.
    std::optional<std::pair<Envelope, Outgoing>> opened;

    bool usable() const { return problem.isEmpty() && socket.state() == QAbstractSocket::ConnectedState; }

    bool fail(const QString &why)
    {
        if (problem.isEmpty())
            problem = why;
        return false;
    }

    QString lostProblem()
    {
        if (socket.error() == QAbstractSocket::RemoteHostClosedError
            || socket.state() != QAbstractSocket::ConnectedState)
            return u"The connection to %1 was closed by the server"_s.arg(where);
        return u"The connection to %1 failed: %2"_s.arg(where, socket.errorString());
    }

    // Whether a wait that returned false only ran out of time (the socket still stands).
    bool onlyWaited() const
    {
        return socket.state() == QAbstractSocket::ConnectedState
            && (socket.error() == QAbstractSocket::SocketTimeoutError
                || socket.error() == QAbstractSocket::UnknownSocketError);
    }

    // Writes the bytes; fails when `seconds` pass without any of them being taken.
    bool send(const QByteArray &bytes, int seconds)
    {
        if (!usable())
            return fail(lostProblem());
        qsizetype offset = 0;
        qint64 progressAt = clock.msecs();
        for (;;) {
            if (offset < bytes.size() && socket.bytesToWrite() == 0) {
                const qsizetype piece = std::min(writePiece, bytes.size() - offset);
                socket.write(bytes.constData() + offset, piece);
                offset += piece;
            }
            if (offset == bytes.size() && socket.bytesToWrite() == 0)
                return true;
            const qint64 left = progressAt + qint64{seconds} * 1000 - clock.msecs();
            if (left <= 0)
                return fail(u"Connection timeout: %1 took no data for %2 s"_s.arg(where).arg(seconds));
            if (socket.waitForBytesWritten(clock.waitMsecs(left)))
                progressAt = clock.msecs();
            else if (!onlyWaited())
                return fail(lostProblem());
        }
    }

    // The next line of the server, without its CR LF; nullopt (and `problem` set) when the
    // connection broke, the line is too long or `deadline` passed.
    std::optional<QByteArray> readLine(qint64 deadline, int seconds)
    {
        for (;;) {
            if (socket.canReadLine()) {
                QByteArray line = socket.readLine(maxReplyLine + 1);
                if (!line.endsWith('\n'))
                    break;
                line.chop(line.endsWith("\r\n") ? 2 : 1);
                return line;
            }
            if (socket.bytesAvailable() > maxReplyLine)
                break;
            if (socket.state() != QAbstractSocket::ConnectedState) {
                fail(lostProblem());
                return std::nullopt;
            }
            const qint64 left = deadline - clock.msecs();
            if (left <= 0) {
                fail(u"Connection timeout: %1 sent no reply within %2 s"_s.arg(where).arg(seconds));
                return std::nullopt;
            }
            if (!socket.waitForReadyRead(clock.waitMsecs(left)) && !onlyWaited() && !socket.canReadLine()) {
                fail(lostProblem());
                return std::nullopt;
            }
        }
        fail(u"%1 sent a reply line longer than %2 bytes (not SMTP)"_s.arg(where).arg(maxReplyLine));
        return std::nullopt;
    }

    // The next reply, waited for up to `seconds`; nullopt when the connection broke, the
    // server said nothing in time or what it said is not an SMTP reply.
    std::optional<Reply> read(int seconds)
    {
        const qint64 deadline = clock.msecs() + qint64{seconds} * 1000;
        Reply reply;
        for (;;) {
            const auto line = readLine(deadline, seconds);
            if (!line)
                return std::nullopt;
            const auto parsed = parseSmtpReplyLine(*line);
            const auto notSmtp = [&](const QString &why) {
                fail(u"%1 answered something that is not SMTP (%2): %3"_s.arg(where, why,
                                                                              QString::fromUtf8(line->left(200))));
                return std::nullopt;
            };
            if (!parsed)
                return notSmtp(u"no reply code"_s);
            if (reply.code != 0 && parsed->code != reply.code)
                return notSmtp(u"a reply line with another code than the lines before"_s);
            reply.code = parsed->code;
            reply.lines.append(QString::fromUtf8(parsed->text));
            reply.text += (reply.text.isEmpty() ? QString() : u" "_s) + QString::fromUtf8(*line);
            if (parsed->last)
                return reply;
        }
    }

    std::optional<Reply> command(const QByteArray &line, int seconds)
    {
        if (!send(line + "\r\n", seconds))
            return std::nullopt;
        return read(seconds);
    }

    // Whether anything came from the server that it was not asked for (or it hung up).
    bool spokeUnasked()
    {
        socket.waitForReadyRead(0);
        return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState;
    }

    // Whether the server has stayed silent and connected since the last reply.
    bool quietAndOpen() { return usable() && !spokeUnasked(); }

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
    m_clock = m_settings.clock ? m_settings.clock : std::make_shared<const SteadyClock>();
    if (m_implicitTls && !QSslSocket::supportsSsl())
        throw mm::Error(u"TLS is not available on this machine (no TLS library for Qt)."_s);
}

SmtpTransport::~SmtpTransport() = default;

void SmtpTransport::closeConnection()
{
    m_connection.reset();
}

void SmtpTransport::closeIfIdle()
{
    if (m_connection && !m_connection->opened
        && m_clock->msecs() - m_connection->lastUsed >= qint64{m_settings.timeouts.idle} * 1000)
        m_connection.reset();
}

bool SmtpTransport::pipelining() const
{
    return m_connection && m_connection->offered.pipelining;
}

std::optional<SubmitResult> SmtpTransport::greet(Connection &link)
{
    const int seconds = m_settings.timeouts.command;
    const QByteArray name = ehloName(QSysInfo::machineHostName(), QHostInfo::localDomainName(),
                                     link.socket.localAddress().toString());
    auto ehlo = link.command("EHLO " + name, seconds);
    if (ehlo && (ehlo->code == 500 || ehlo->code == 502)) {   // an old server: no extensions
        ehlo = link.command("HELO " + name, seconds);
        if (ehlo && ehlo->positive()) {
            link.offered = {};
            return std::nullopt;
        }
    }
    if (!ehlo)
        return failure(Status::TransientFailure, link.problem);
    if (!ehlo->positive())
        return failure(Status::TransientFailure, u"%1 did not take EHLO: %2"_s.arg(link.where, ehlo->text));
    link.offered = SmtpExtensions::of(ehlo->lines.mid(1));
    return std::nullopt;
}

std::optional<SubmitResult> SmtpTransport::logIn(Connection &link)
{
    if (!m_settings.accessTokens) {
        if (!m_password)
            m_password = m_settings.password ? m_settings.password() : QString();
        return authenticate(link, {m_settings.userName, *m_password}).failure;
    }
    // Signed in with OAuth 2.0: the current token (renewed ahead of its expiry), and once more
    // with a new one when the server refuses it.
    host::signin::AccessTokens &tokens = *m_settings.accessTokens;
    host::signin::AccessToken token = tokens.current();
    for (bool renewed = false;; renewed = true) {
        if (token.status == host::signin::AccessToken::Status::SignInAgain)
            return failure(Status::AuthenticationFailure, token.message);
        if (token.status == host::signin::AccessToken::Status::Unavailable)
            return failure(Status::TransientFailure, token.message);
        const Authentication result = authenticate(link, {m_settings.userName, {}, token.token, m_host, int(m_port)});
        if (!result.failure || !result.tokenRefused || renewed)
            return result.failure;
        token = tokens.renewAfterRefusal(token.token);
    }
}

SmtpTransport::Authentication SmtpTransport::authenticate(Connection &link, const SaslCredentials &credentials)
{
    const int seconds = m_settings.timeouts.command;
    const auto sasl = chooseSasl(link.offered.authMechanisms, credentials);
    if (!sasl) {
        return {
            failure(Status::AuthenticationFailure,
                    u"%1 offers no login this program knows (%2) for the user name set; it offers: %3."_s.arg(
                        link.where, knownSaslMechanisms(credentials).join(u", "_s),
                        link.offered.authMechanisms.isEmpty() ? u"none"_s : link.offered.authMechanisms.join(u", "_s))),
            false};
    }
    QByteArray command = "AUTH " + sasl->mechanism();
    if (const auto first = sasl->initialResponse())
        command += ' ' + (first->isEmpty() ? QByteArray("=") : first->toBase64());
    auto answer = link.command(command, seconds);
    while (answer && answer->code == 334) {
        const auto response = sasl->respond(QByteArray::fromBase64(answer->lines.value(0).toLatin1()));
        if (!response) {
            link.command("*", seconds);   // ends the exchange; the server answers 501
            return {failure(Status::AuthenticationFailure, u"%1: %2"_s.arg(link.where, response.error())), false};
        }
        answer = link.command(response->toBase64(), seconds);
    }
    if (!answer)
        return {failure(Status::TransientFailure, link.problem), false};
    if (answer->code == 235)
        return {};
    const bool transient = answer->code >= 400 && answer->code < 500;
    // A token mechanism refused for good: a new token may pass unless the server said that the
    // grant lacks a scope, which no new token of the same grant mends.
    const auto oauthError = sasl->oauthError();
    const bool tokenRefused = !credentials.accessToken.isEmpty() && !transient
        && (!oauthError || !oauthError->valid || oauthError->tokenRefused());
    QString text = answer->text;
    if (oauthError && oauthError->valid && !oauthError->tokenRefused())
        text += u" (the sign-in lacks the scope %1)"_s.arg(oauthError->scope);
    return {failure(transient ? Status::TransientFailure : Status::AuthenticationFailure, text), tokenRefused};
}

AccountCheck SmtpTransport::checkAccount()
{
    closeConnection();
    m_offer.reset();
    AccountCheck check;
    if (auto failed = connect())
        check.result = *failed;
    check.offer = m_offer;
    closeConnection();
    return check;
}

std::optional<SubmitResult> SmtpTransport::connect()
{
    const TransportTimeouts &timeouts = m_settings.timeouts;
    auto link = std::make_unique<Connection>(*m_clock);
    link->where = u"%1 port %2"_s.arg(m_host).arg(m_port);
    QSslSocket &socket = link->socket;
    // Set up when TLS begins (a connection on this machine may go without): the system's
    // certificates, the account's own and those the usual variables name.
    const auto trust = [&]() -> std::optional<SubmitResult> {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        for (const QString &path : {m_settings.trustedCertificates, qEnvironmentVariable("SSL_CERT_FILE"),
                                    qEnvironmentVariable("SSL_CERT_DIR")}) {
            if (path.isEmpty())
                continue;
            const QList<QSslCertificate> certificates = certificatesAt(path);
            if (certificates.isEmpty() && path == m_settings.trustedCertificates) {
                return failure(
                    Status::Untrusted,
                    u"No certificate could be read from %1, which the settings name as trusted."_s.arg(path));
            }
            tls.addCaCertificates(certificates);
        }
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(tls);
        return std::nullopt;
    };
    // A certificate the user chose to trust as it is (its fingerprint pinned) passes unverified.
    QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&socket, this] {
        if (sameFingerprint(m_settings.pinnedCertificate, fingerprint(socket.peerCertificate())))
            socket.ignoreSslErrors();
    });

    // A certificate that cannot be verified will not be one tomorrow: only the user can settle it.
    const auto tlsProblem = [&] {
        QStringList errors;
        for (const QSslError &error : socket.sslHandshakeErrors())
            errors.append(error.errorString());
        const QSslCertificate certificate = socket.peerCertificate();
        if (errors.isEmpty() || certificate.isNull()) {
            return failure(Status::TransientFailure,
                           u"TLS with %1 failed: %2"_s.arg(link->where, socket.errorString()));
        }
        SubmitResult untrusted = failure(
            Status::Untrusted,
            u"The certificate of %1 cannot be trusted: %2. Its SHA-256 fingerprint is %3."_s.arg(
                link->where, errors.join(u"; "_s), fingerprint(certificate)));
        untrusted.fingerprint = fingerprint(certificate);
        return untrusted;
    };
    // Bytes that came before TLS was up are never read as if they came over it (RFC 3207 §6),
    // nor bytes behind a greeting as answers to commands not yet sent.
    const auto injected = [&](const QString &what) {
        return failure(Status::TransientFailure,
                       u"%1 sent data %2; the connection was dropped unread."_s.arg(link->where, what));
    };

    if (m_implicitTls) {
        if (auto failed = trust())
            return failed;
        socket.connectToHostEncrypted(m_host, m_port);
        if (!socket.waitForEncrypted(timeouts.connect * 1000))
            return socket.state() == QAbstractSocket::ConnectedState || !socket.sslHandshakeErrors().isEmpty()
                ? tlsProblem()
                : failure(Status::TransientFailure,
                          u"Failed to connect to %1: %2"_s.arg(link->where, socket.errorString()));
    } else {
        socket.connectToHost(m_host, m_port);
        if (!socket.waitForConnected(timeouts.connect * 1000))
            return failure(Status::TransientFailure,
                           u"Failed to connect to %1: %2"_s.arg(link->where, socket.errorString()));
    }

    // Commands and the end of the data are small writes that must not wait for the
    // acknowledgement of the previous one (Nagle's algorithm against delayed ACKs: 40 ms each).
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    const auto greeting = link->read(timeouts.greeting);
    if (!greeting)
        return failure(Status::TransientFailure, link->problem);
    if (!greeting->positive())
        return failure(Status::TransientFailure, u"%1 refused the connection: %2"_s.arg(link->where, greeting->text));
    if (m_implicitTls && link->spokeUnasked())
        return injected(u"behind its greeting, before the client spoke"_s);
    const auto noteOffer = [&](bool tls) {
        const SmtpExtensions &offered = link->offered;
        m_offer = ServerOffer{tls,          offered.pipelining,    offered.smtpUtf8, offered.eightBitMime,
                              offered.size, offered.authMechanisms};
    };
    if (auto failed = greet(*link))
        return failed;
    noteOffer(m_implicitTls);

    if (!m_implicitTls && (link->offered.startTls || m_tlsRequired)) {
        if (!link->offered.startTls) {
            return failure(Status::Untrusted,
                           u"%1 offers no STARTTLS, and mail to a server on another machine is only sent "
                           "encrypted."_s.arg(link->where));
        }
        const auto ready = link->command("STARTTLS", timeouts.command);
        if (!ready)
            return failure(Status::TransientFailure, link->problem);
        if (ready->code != 220)
            return failure(Status::TransientFailure, u"%1 did not start TLS: %2"_s.arg(link->where, ready->text));
        if (link->spokeUnasked())
            return injected(u"in the clear before TLS began"_s);
        if (auto failed = trust())
            return failed;
        socket.startClientEncryption();
        if (!socket.waitForEncrypted(timeouts.connect * 1000))
            return tlsProblem();
        if (auto failed = greet(*link))
            return failed;
        noteOffer(true);
    }
    // What the server takes, as it said once TLS began: the check before sending reads it.
    if (m_settings.serverSizes)
        m_settings.serverSizes->record(m_settings.url, link->offered.size);

    if (!m_settings.userName.isEmpty()) {
        if (auto failed = logIn(*link))
            return failed;
    }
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
    if (m_next && !envelopeProblem(m_next->first).isEmpty())
        m_next.reset();

    // A kept connection is dropped when it idled too long or the server hung up meanwhile
    // (replies to commands sent ahead are expected, not a sign of either), and when another
    // message than the one announced comes: its transaction was opened up to DATA, and only
    // hanging up ends that without delivering an empty message.
    closeIfIdle();
    if (m_connection && m_connection->opened) {
        if (m_connection->opened->first != envelope || m_connection->opened->second.wire != wireMessage)
            m_connection.reset();
    } else if (m_connection && !m_connection->quietAndOpen()) {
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
        m_connection->lastUsed = m_clock->msecs();
    return result;
}

SmtpTransport::Outgoing SmtpTransport::outgoing(const QByteArray &wireMessage) const
{
    Outgoing message{wireMessage, wireMessage, hasEightBit(wireMessage)};
    if (message.eightBit && !m_connection->offered.eightBitMime) {
        message.data = MimeMessage::sevenBitForm(wireMessage);
        message.eightBit = hasEightBit(message.data);
    }
    return message;
}

SmtpTransport::Plan SmtpTransport::plan(const Envelope &envelope, const Outgoing &message) const
{
    const Connection &link = *m_connection;
    Plan plan;
    const auto needsUtf8 = [](const QString &address) { return !isAscii(localPart(address)); };
    const bool utf8Needed = needsUtf8(envelope.sender)
        || std::any_of(envelope.recipients.begin(), envelope.recipients.end(), needsUtf8);
    const QString noUtf8 =
        u"553 %1 does not take addresses with non-ASCII characters before the @ (it offers no SMTPUTF8)"_s.arg(
            link.where);
    if (utf8Needed && !link.offered.smtpUtf8 && needsUtf8(envelope.sender))
        plan.refusal = noUtf8;
    const qint64 size = message.data.size();
    if (link.offered.size.value_or(0) > 0 && size > *link.offered.size) {
        plan.refusal = u"552 The message is %1 bytes and %2 takes at most %3 bytes (SIZE); it was not sent."_s.arg(size)
                           .arg(link.where)
                           .arg(*link.offered.size);
    }
    for (const QString &recipient : envelope.recipients) {
        if (!link.offered.smtpUtf8 && needsUtf8(recipient))
            plan.refused.append({recipient, noUtf8});
        else
            plan.recipients.append(recipient);
    }
    plan.mail = "MAIL FROM:<" + envelopeAddress(envelope.sender) + ">";
    if (link.offered.size)
        plan.mail += " SIZE=" + QByteArray::number(size);
    if (message.eightBit && link.offered.eightBitMime)
        plan.mail += " BODY=8BITMIME";
    if (utf8Needed && link.offered.smtpUtf8)
        plan.mail += " SMTPUTF8";
    plan.mail += "\r\n";
    for (const QString &recipient : plan.recipients)
        plan.rcpts.append("RCPT TO:<" + envelopeAddress(recipient) + ">\r\n");
    return plan;
}

QByteArray SmtpTransport::Plan::group() const
{
    QByteArray bytes = mail;
    for (const QByteArray &rcpt : rcpts)
        bytes += rcpt;
    return bytes + "DATA\r\n";
}

void SmtpTransport::expectNext(const Envelope &next, const QByteArray &wireMessage)
{
    m_next = {next, wireMessage};
}

SubmitResult SmtpTransport::transaction(const Envelope &envelope, const QByteArray &wireMessage)
{
    Connection &link = *m_connection;
    const TransportTimeouts &timeouts = m_settings.timeouts;
    SubmitResult result;
    const auto broken = [&](Status status) {
        result.status = status;
        result.reply = link.problem;
        link.socket.abort();
        return result;
    };

    const bool preSent = link.opened.has_value();   // submit() made sure it is this message's
    const Outgoing message = preSent ? link.opened->second : outgoing(wireMessage);
    link.opened.reset();
    const Plan current = plan(envelope, message);
    if (!current.refusal.isEmpty()) {
        if (preSent)   // its commands went out already: only hanging up ends them
            link.socket.abort();
        return failure(Status::PermanentFailure, current.refusal);
    }
    result.refused = current.refused;
    if (current.recipients.isEmpty()) {
        result.status = Status::PermanentFailure;
        result.reply = current.refused.first().reply;
        return result;
    }
    const QStringList &recipients = current.recipients;

    // MAIL, RCPT and DATA: in one write when pipelining (possibly sent already, behind the
    // end of the previous message), else one at a time, stopping early.
    std::optional<Reply> mailReply;
    QList<Reply> rcptReplies;
    std::optional<Reply> dataReply;
    if (link.offered.pipelining) {
        // A 421 ends the replies: the server closes without answering the rest.
        if ((!preSent && !link.send(current.group(), timeouts.command)) || !(mailReply = link.read(timeouts.command)))
            return broken(Status::TransientFailure);
        bool closed = mailReply->code == 421;
        for (qsizetype i = 0; i < current.rcpts.size() && !closed; ++i) {
            const auto reply = link.read(timeouts.command);
            if (!reply)
                return broken(Status::TransientFailure);
            rcptReplies.append(*reply);
            closed = reply->code == 421;
        }
        if (!closed && !(dataReply = link.read(timeouts.dataStart)))
            return broken(Status::TransientFailure);
    } else {
        if (!(mailReply = link.command(current.mail.chopped(2), timeouts.command)))
            return broken(Status::TransientFailure);
        if (mailReply->positive()) {
            for (const QByteArray &rcpt : current.rcpts) {
                const auto reply = link.command(rcpt.chopped(2), timeouts.command);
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
    if (!link.offered.pipelining && mailReply->positive() && anyAccepted && !closing) {
        if (!(dataReply = link.command("DATA", timeouts.dataStart)))
            return broken(Status::TransientFailure);
    }

    const bool dataOpen = dataReply && dataReply->code == 354;
    const bool sending = mailReply->positive() && anyAccepted && dataOpen;
    if (!sending) {
        if (dataOpen) {   // the server wants data no recipient would get: end it empty
            if (!link.command(".", timeouts.finalDot))
                return broken(Status::TransientFailure);
        } else if (!closing && link.usable() && !link.command("RSET", timeouts.command)) {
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

    if (!link.send(dotStuffed(message.data), timeouts.dataBlock))
        return broken(Status::TransientFailure);
    // A reply before the end of the data (a 421 or 552 sent early) or a hang-up: not taken.
    if (!link.quietAndOpen()) {
        const auto early = link.usable() ? link.read(timeouts.command) : std::nullopt;
        link.socket.abort();
        result.status = early ? statusOf(*early) : Status::TransientFailure;
        result.reply = early ? early->text : link.lostProblem();
        if (result.status == Status::AuthenticationFailure)
            result.status = Status::PermanentFailure;
        return result;
    }
    // The next message's commands ride behind the end of this one: one round trip a message.
    QByteArray end = ".\r\n";
    std::optional<std::pair<Envelope, Outgoing>> opened;
    if (m_next && link.offered.pipelining) {
        Outgoing next = outgoing(m_next->second);
        if (const Plan nextPlan = plan(m_next->first, next); nextPlan.sendable()) {
            end += nextPlan.group();
            opened.emplace(m_next->first, std::move(next));
        }
    }
    // From the final dot on, the server may have taken the message even if no reply comes.
    const auto final = link.send(end, timeouts.dataBlock) ? link.read(timeouts.finalDot) : std::nullopt;
    if (!final) {
        result.status = Status::InDoubt;
        result.reply = u"No reply after the end of the message: %1"_s.arg(link.problem);
        link.socket.abort();
        return result;
    }
    link.opened = std::move(opened);
    if (final->code == 421)
        link.socket.abort();
    result.reply = final->text;
    result.status = final->positive() ? Status::Accepted
        : final->permanent()          ? Status::PermanentFailure
                                      : Status::TransientFailure;
    return result;
}

}   // namespace host::local
